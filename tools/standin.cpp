/*
 * Plays the part of a suite program towards the start-up manager: it sends scripted notices, takes
 * notices back and logs both to a record file. StandInBegin has to run first, because Record and
 * Control use the paths it sets. RunWindowStandIn then opens the window, starts the script on a
 * worker thread and pumps messages until the window is destroyed. Sending is kept off the window's
 * thread, since SendMessageA blocks until the receiver answers.
 */
#include "tools/standin.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr char kStartManagerClass[] = "TAVRO Start";
constexpr char kControlFile[] = "standins.ini";
constexpr UINT_PTR kActiveTimer = 1;

// Set by StandInBegin before the worker threads start and only read afterwards, so these strings
// need no lock; recordLock guards the writing of the record.
std::string standInName;
std::string recordPath;
std::string controlPath;
std::mutex recordLock;
const WindowStandIn* windowStandIn = nullptr;

std::string CurrentDir() {
  char dir[MAX_PATH] = {};
  DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
  // If the buffer is too small the call returns the size it needs, so a result of sizeof dir or
  // more also means failure.
  if (n == 0 || n >= sizeof dir) return ".";
  return dir;
}

// "/key=value" or "-key=value" on the command line; quotes around a value are
// allowed so lists with spaces survive.
bool CommandLineSwitch(const char* key, std::string& value) {
  const std::string line = GetCommandLineA();
  const std::string keyLower = [&] {
    std::string k = key;
    CharLowerBuffA(k.data(), static_cast<DWORD>(k.size()));
    return k;
  }();
  std::string lower = line;
  CharLowerBuffA(lower.data(), static_cast<DWORD>(lower.size()));
  for (size_t at = 0; at < lower.size(); ++at) {
    // A switch has to begin the line or follow a space or quote, so a hyphen inside a path or
    // value does not start one.
    if ((lower[at] != '/' && lower[at] != '-') || (at > 0 && lower[at - 1] != ' ' && lower[at - 1] != '"')) continue;
    if (lower.compare(at + 1, keyLower.size(), keyLower) != 0) continue;
    size_t eq = at + 1 + keyLower.size();
    // The equals sign has to follow at once, so the key X does not match /Xyz=5.
    if (eq >= lower.size() || lower[eq] != '=') continue;
    size_t begin = eq + 1;
    size_t end;
    if (begin < line.size() && line[begin] == '"') {
      ++begin;
      end = line.find('"', begin);
    } else {
      end = line.find_first_of(" \"", begin);
    }
    if (end == std::string::npos) end = line.size();
    // Cut from the original line, not the lower-cased copy, so the value keeps its case.
    // /Script="1:2, 3:4" gives 1:2, 3:4 without the quotes.
    value = line.substr(begin, end - begin);
    return true;
  }
  return false;
}

void WriteActive() {
  const std::string ini = CurrentDir() + "\\vuduroda.ini";
  if (WritePrivateProfileStringA("System5", "VudurOdAActive", "1", ini.c_str()))
    Record("active 1");
  else
    Record("activefailed %lu", GetLastError());
}

// A missing key reads as an empty string, which is not "0", so only an explicit zero makes the
// timer write the flag again.
bool ActiveReadsZero() {
  const std::string ini = CurrentDir() + "\\vuduroda.ini";
  char value[16] = {};
  GetPrivateProfileStringA("System5", "VudurOdAActive", "", value, sizeof value, ini.c_str());
  return std::strcmp(value, "0") == 0;
}

DWORD WINAPI ScriptThread(LPVOID param) {
  RunScript(static_cast<const char*>(param));
  return 0;
}

// Owns the Notice allocated by the window procedure and deletes it once the start-up manager has
// replied.
DWORD WINAPI NoticeThread(LPVOID param) {
  Notice* notice = static_cast<Notice*>(param);
  SendToStartManager(*notice);
  delete notice;
  return 0;
}

void StartDetached(LPTHREAD_START_ROUTINE routine, LPVOID param) {
  HANDLE thread = CreateThread(nullptr, 0, routine, param, 0, nullptr);
  // Closing the handle does not stop the thread; it only gives up the means to wait for it.
  if (thread) CloseHandle(thread);
  else Record("threadfailed %lu", GetLastError());
}

void OnPaint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT area;
  GetClientRect(window, &area);
  char text[128];
  std::snprintf(text, sizeof text, "%s (stand-in)", windowStandIn->caption);
  DrawTextA(dc, text, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  EndPaint(window, &paint);
}

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_USER:
      // Only recorded and answered at once, so the sender is not held up.
      Record("received %lu %ld", static_cast<unsigned long>(wParam), static_cast<long>(lParam));
      return 0;
    case kStandInQuit:
      DestroyWindow(window);
      return 0;
    case kStandInNotice:
      // A worker sends, so this window keeps taking the suite's notices
      // while the start-up manager holds the reply (a warning box).
      StartDetached(NoticeThread, new Notice{wParam, lParam});
      return 0;
    case kStandInMarkActive:
      WriteActive();
      return 0;
    case WM_TIMER:
      // Once a second, a flag that was set to 0 is put back to 1, which shows that this program is
      // still alive.
      if (wParam == kActiveTimer && ActiveReadsZero()) WriteActive();
      return 0;
    case WM_PAINT:
      OnPaint(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

// The paths are fixed here, so a later change of the current directory does not move the record;
// WriteActive asks for the directory on each call.
void StandInBegin(const char* name) {
  standInName = name;
  const std::string dir = CurrentDir();
  recordPath = dir + "\\" + name + ".rec";
  controlPath = dir + "\\" + kControlFile;
}

void Record(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line - 2, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the whole text would have had. A text of 2000 characters is
  // stored as 1021, so n is cut to 1024 - 3 = 1021 and the line end still fits.
  if (n > static_cast<int>(sizeof line) - 3) n = sizeof line - 3;
  line[n++] = '\r';
  line[n++] = '\n';
  // Keeps lines from the window's thread and the workers whole. The file is opened and closed for
  // each line, so what was logged stays readable if the process is killed.
  std::lock_guard<std::mutex> hold(recordLock);
  // Shared for reading and writing: tests read the record while we run.
  HANDLE file = CreateFileA(recordPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(n), &written, nullptr);
  CloseHandle(file);
}

std::string Control(const char* key, const char* fallback) {
  std::string value;
  // The command line wins over the control file, even with an empty value; the fallback applies
  // only when neither has the key.
  if (CommandLineSwitch(key, value)) return value;
  char text[1024] = {};
  GetPrivateProfileStringA(standInName.c_str(), key, fallback, text, sizeof text, controlPath.c_str());
  return text;
}

int ControlInt(const char* key, int fallback) {
  const std::string text = Control(key, "");
  // An empty value counts as not set, while text that is not a number becomes 0 through atoi.
  if (text.empty()) return fallback;
  return std::atoi(text.c_str());
}

// Items without the form code:value are skipped: "1:2, 7:-3, x" gives the notices 1 2 and 7 -3.
// Blanks around the numbers and the colon are allowed.
std::vector<Notice> ParseScript(const std::string& text) {
  std::vector<Notice> notices;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    unsigned long code = 0;
    long value = 0;
    if (std::sscanf(item.c_str(), " %lu : %ld", &code, &value) == 2)
      notices.push_back({static_cast<WPARAM>(code), static_cast<LPARAM>(value)});
    at = end + 1;
  }
  return notices;
}

void SendToStartManager(const Notice& notice) {
  // Looked up for each notice, so a start-up manager that appears later still gets the remaining
  // ones.
  HWND start = FindWindowA(kStartManagerClass, nullptr);
  const unsigned long code = static_cast<unsigned long>(notice.code);
  const long value = static_cast<long>(notice.value);
  if (!start) {
    Record("nowindow %lu %ld", code, value);
    return;
  }
  Record("sent %lu %ld", code, value);
  // Blocks until the start-up manager's window procedure returns. A "sent" line with no "replied"
  // after it marks a notice still being held.
  SendMessageA(start, WM_USER, notice.code, notice.value);
  Record("replied %lu %ld", code, value);
}

void RunScript(const char* defaultScript) {
  const int delay = ControlInt("Delay", 0);
  for (const Notice& notice : ParseScript(Control("Script", defaultScript))) {
    // The pause also comes before the first notice. With Delay=500 and three notices, at least 1.5
    // seconds pass, plus the time each reply takes.
    if (delay > 0) Sleep(static_cast<DWORD>(delay));
    SendToStartManager(notice);
  }
}

int RunWindowStandIn(HINSTANCE instance, const WindowStandIn& standIn) {
  windowStandIn = &standIn;
  StandInBegin(standIn.name);
  Record("started %s", GetCommandLineA());

  WNDCLASSA wc{};
  wc.lpfnWndProc = StandInProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = standIn.windowClass;
  if (!RegisterClassA(&wc)) {
    Record("classfailed %lu", GetLastError());
    return 1;
  }
  const int x = ControlInt("X", 40);
  const int y = ControlInt("Y", 40);
  HWND window = CreateWindowExA(0, standIn.windowClass, standIn.caption, WS_OVERLAPPEDWINDOW,
                                x, y, 260, 90, nullptr, nullptr, instance, nullptr);
  if (!window) {
    Record("windowfailed %lu", GetLastError());
    return 1;
  }
  // Shown whatever show command the shell passed: tests and the demo want
  // to see it, and the start-up manager only looks for the class.
  ShowWindow(window, ControlInt("Hidden", 0) ? SW_HIDE : SW_SHOWNOACTIVATE);
  UpdateWindow(window);

  // Active=0 leaves out both the first write and the timer; kStandInMarkActive can still set the
  // flag later.
  if (standIn.keepsActive && ControlInt("Active", 1)) {
    WriteActive();
    SetTimer(window, kActiveTimer, 1000, nullptr);
  }
  // Static because the worker thread reads this text through a bare pointer, so it must not depend
  // on this function's stack.
  static std::string script;
  script = standIn.defaultScript;
  StartDetached(ScriptThread, script.data());

  MSG message;
  // Ends on WM_QUIT, which returns 0, and also on an error, which returns -1.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  Record("ended");
  return 0;
}
