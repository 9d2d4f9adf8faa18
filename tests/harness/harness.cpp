/*
 * Lays out an installation of the suite, starts programs in it, and drives and watches them from
 * the test process through their windows. Each start goes through StartProcess, which puts the
 * program in a shared job and notes its handle in a shared list; EndEverything uses both to end
 * what is left and then resets them for the next test. Window lookups enumerate the desktop afresh
 * on each call, and WaitUntil repeats them until they succeed or time runs out. Texts and states
 * are fetched with timed messages, so a program that has stopped answering yields an empty or
 * failed result instead of blocking the test. The job and the list have no lock.
 */
#include "tests/harness/harness.h"

#include <cstdio>
#include <cstring>

#include "tests/support/test_support.h"
#include "tools/install_layout.h"
#include "tools/screen_picture.h"

namespace {

// Every suite window a test can leave behind.
const char* const kSuiteClasses[] = {"TAVRO Start", "TAVRO DoR", "TAVRO ZorEz", "TAVRO List", "Tv Net"};

// The pause between two tries in WaitUntil.
constexpr DWORD kPollMs = 20;
constexpr UINT kMessageTimeoutMs = 5000;

// Made by Job() on first use and set back to null by EndEverything, so the next start gets a new
// one.
HANDLE job = nullptr;
// Owns the process handles. The Process values given to callers hold the same handles, which
// become invalid once EndEverything has closed them.
std::vector<Process> started;

HANDLE Job() {
  if (job) return job;
  job = CreateJobObjectA(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // The system ends the job's programs when its last handle closes, which also covers a test
  // process that dies before EndEverything runs.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

// What FindProc looks for. A null class, a null caption or a process id of 0 matches any window.
struct FindRequest {
  const char* windowClass;
  const char* caption;
  DWORD processId;
  HWND found;
};

// The caption is compared last because reading it sends a message to the window and may have to
// wait, while the process and class checks send none. Returning TRUE goes on to the next window;
// FALSE stops at the first match.
BOOL CALLBACK FindProc(HWND window, LPARAM param) {
  auto* request = reinterpret_cast<FindRequest*>(param);
  if (request->processId && WindowProcess(window) != request->processId) return TRUE;
  char text[256];
  if (request->windowClass) {
    if (!GetClassNameA(window, text, sizeof text) || std::strcmp(text, request->windowClass) != 0) return TRUE;
  }
  if (request->caption && WindowText(window) != request->caption) return TRUE;
  request->found = window;
  return FALSE;
}

BOOL CALLBACK CollectProc(HWND window, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

// A snapshot: a window in it may be gone when it is used. WindowProcess then gives 0 and ClassOf
// and WindowText give "", so such a window matches nothing.
std::vector<HWND> TopWindows() {
  std::vector<HWND> windows;
  EnumWindows(CollectProc, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

void EndProcessById(DWORD id) {
  // 0 is what WindowProcess gives for a window that has vanished, and the test process must not
  // end itself.
  if (id == 0 || id == GetCurrentProcessId()) return;
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
  if (!process) return;
  TerminateProcess(process, kTerminatedExitCode);
  WaitForSingleObject(process, 5000);
  CloseHandle(process);
}

// Empty lines are kept, but a final line feed adds none: "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// A box's text on one line of the evidence: its line feeds shown as \n.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string() : std::string(1, c);
  return out;
}
}  // namespace

// The build hands us its own paths; under Wine "/" is drive Z:.
std::string WindowsPath(const char* path) {
  std::string out = path;
  for (char& c : out)
    if (c == '/') c = '\\';
  // A path that starts at the root gets the drive: "/tmp/x" becomes "Z:\tmp\x", while "C:/x" only
  // has its slash turned.
  if (!out.empty() && out[0] == '\\') out = "Z:" + out;
  return out;
}

std::string TvStartExe() { return WindowsPath(TV_TVSTART_EXE); }
std::string ToolPath(const char* file) { return TestToolPath(file); }

Installation MakeInstallation(const std::string& root, bool withWorkDir) {
  InstallLayout layout;
  layout.root = root;
  layout.withWorkDir = withWorkDir;
  layout.standInDir = WindowsPath(TV_TOOLS_DIR);
  GetLocalTime(&layout.today);
  Installation inst;
  inst.root = root;
  inst.programs = root + "\\Programs";
  inst.mainIni = Lower(inst.programs) + "\\vuduroda.ini";
  // A failed layout does not stop here; its result is left in inst.error for the caller to check.
  inst.error = LayOutInstallation(layout);
  return inst;
}

void SetStandInControl(const Installation& inst, const char* name, const char* key, const char* value) {
  WriteIni(inst.programs + "\\standins.ini", name, key, value);
}

std::vector<std::string> StandInRecord(const Installation& inst, const char* name) {
  return SplitLines(ReadFileBytes(inst.programs + "\\" + name + ".rec"));
}

// Matches a whole line, never part of one: a record line "run 1" is not found by "run".
bool RecordHas(const Installation& inst, const char* name, const std::string& line) {
  for (const std::string& l : StandInRecord(inst, name))
    if (l == line) return true;
  return false;
}

// On true the caller owns both handles in info and has to resume the thread. The failure code
// counts only on false, as a first try that failed leaves its code there even when the second
// succeeds. The command line is taken by value because CreateProcessA wants a writable buffer.
bool CreateSuspended(const std::string& exe, std::string commandLine, const std::string& currentDir,
                     PROCESS_INFORMATION* info, DWORD* failure) {
  for (int attempt = 0;; ++attempt) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                       currentDir.c_str(), &startup, info)) {
      return true;
    }
    const DWORD code = GetLastError();
    *failure = code;
    // Wine answers 1359 when the new process's loader did not report in
    // time, seen only on a machine loaded far past its cores: the program
    // never ran, so it is started once more, and the line says so.
    if (code != ERROR_INTERNAL_ERROR || attempt > 0) return false;
    std::fprintf(stderr, "harness: starting %s met Wine's 1359; starting it once more\n", exe.c_str());
  }
}

Process StartProcess(const std::string& exe, const std::string& arguments, const std::string& currentDir) {
  // Quoted, so that a space in the path does not split the program's name into several arguments.
  std::string commandLine = "\"" + exe + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  PROCESS_INFORMATION info{};
  DWORD failure = ERROR_SUCCESS;
  if (!CreateSuspended(exe, commandLine, currentDir, &info, &failure)) {
    std::fprintf(stderr, "harness: cannot start %s (%lu)\n", exe.c_str(), failure);
    return {};
  }
  // In the job before it runs, so whatever it starts is ended with it.
  if (HANDLE j = Job()) AssignProcessToJobObject(j, info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  Process p{info.hProcess, info.dwProcessId};
  // The list's copy is what gets the handle closed, so callers must not close theirs.
  started.push_back(p);
  return p;
}

// The program itself comes from the build, not from the installation; its current directory is all
// that points it at inst.
Process StartTvStart(const Installation& inst) { return StartProcess(TvStartExe(), "", inst.programs); }

Process StartStandIn(const Installation& inst, const char* file, const std::string& arguments) {
  return StartProcess(inst.programs + "\\" + file, arguments, inst.programs);
}

// A wait of zero only polls. A process that was never started, with its null handle, counts as not
// running.
bool IsRunning(const Process& p) { return p.handle && WaitForSingleObject(p.handle, 0) == WAIT_TIMEOUT; }

// On false exitCode is left as it was; StopTvStart relies on this to keep its preset code after a
// timeout.
bool WaitForExit(const Process& p, DWORD timeoutMs, DWORD* exitCode) {
  if (!p.handle || WaitForSingleObject(p.handle, timeoutMs) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(p.handle, &code);
  if (exitCode) *exitCode = code;
  return true;
}

// Tries the panel's button 109 first, and terminates the process when there is no panel or it has
// not exited within 5 seconds. A process that had already exited still yields its own exit code,
// since terminating it has no effect. The handle stays open for EndEverything.
DWORD StopTvStart(Process& p) {
  DWORD code = kTerminatedExitCode;
  if (!p.handle) return code;
  if (HWND panel = PanelOf(p.id)) {
    // Posted rather than sent, so that the test does not hang in the button's handler. The message
    // has the form a real click sends to the parent: id and notification in wParam, the control's
    // window in lParam.
    PostMessageA(panel, WM_COMMAND, MAKEWPARAM(109, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(panel, 109)));
    if (WaitForExit(p, 5000, &code)) return code;
  }
  TerminateProcess(p.handle, kTerminatedExitCode);
  WaitForExit(p, 5000, &code);
  return code;
}

void EndEverything() {
  if (job) {
    // Reaches the programs that the started ones launched too, which are not in the list.
    TerminateJobObject(job, kTerminatedExitCode);
  }
  for (Process& p : started) {
    // Catches a process that could not be put in the job.
    if (IsRunning(p)) TerminateProcess(p.handle, kTerminatedExitCode);
    WaitForSingleObject(p.handle, 5000);
    CloseHandle(p.handle);
  }
  started.clear();
  // Programs the shell started for tvstart may sit outside the job.
  for (int round = 0; round < 3; ++round) {
    // Each round takes a new snapshot, so a suite window that came up during the last one is met
    // too. A round that finds none ends the loop.
    bool any = false;
    for (HWND window : TopWindows()) {
      const std::string cls = ClassOf(window);
      for (const char* suite : kSuiteClasses) {
        if (cls == suite) {
          // The owner is not checked against the list: a suite program running on the same desktop
          // for another reason is ended as well.
          EndProcessById(WindowProcess(window));
          any = true;
        }
      }
    }
    if (!any) break;
  }
  if (job) {
    CloseHandle(job);
    job = nullptr;
  }
}

HWND FindTopWindow(const char* windowClass, const char* caption, DWORD processId) {
  FindRequest request{windowClass, caption, processId, nullptr};
  EnumWindows(FindProc, reinterpret_cast<LPARAM>(&request));
  return request.found;
}

// The lambda stores each try's result, so found is the window on success and null after a timeout.
HWND WaitForWindow(const char* windowClass, const char* caption, DWORD processId, DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindTopWindow(windowClass, caption, processId)) != nullptr; }, timeoutMs);
  return found;
}

// The condition is tested before the clock, so a timeout of 0 still tests it once, and it is
// tested once more after the last sleep. With 50 ms the tries fall at about 0, 20, 40 and 60 ms.
// The time the condition itself takes is not limited, so the wait can overrun.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG until = GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= until) return false;
    Sleep(kPollMs);
  }
}

DWORD WindowProcess(HWND window) {
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  return id;
}

// Sends WM_GETTEXT because GetWindowText does not fetch the text of a control in another process.
// Text beyond 1023 characters is cut. An empty result may mean no window, no text or no answer in
// time.
std::string WindowText(HWND window) {
  if (!window) return "";
  char text[1024] = {};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                           kMessageTimeoutMs, &copied))
    return "";
  // The count comes from the other process, so it is capped at 1023 to keep the read inside the
  // buffer.
  return std::string(text, copied < sizeof text ? copied : sizeof text - 1);
}

std::string ItemText(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }

bool ItemEnabled(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item && IsWindowEnabled(item);
}

bool ItemVisible(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  // Tests the control's own style bit. IsWindowVisible would also be false whenever the dialog
  // around it is hidden.
  return item && (GetWindowLongA(item, GWL_STYLE) & WS_VISIBLE);
}

// The ANSI item-text messages overflow across processes under Wine (they
// hand back UTF-16 while reporting the ANSI length); read through the wide ones.
std::vector<std::string> ComboItems(HWND dialog, int id) { return ComboTexts(dialog, id); }

std::vector<std::string> ListItems(HWND dialog, int id) { return ListTexts(dialog, id); }

// 0 is unchecked, 1 checked and 2 indeterminate; -1 means there is no such control or it did not
// answer.
int CheckState(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return -1;
  DWORD_PTR state = 0;
  if (!SendMessageTimeoutA(item, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &state)) return -1;
  return static_cast<int>(state);
}

HWND ControlWindowOf(DWORD processId) { return FindTopWindow("TAVRO Start", nullptr, processId); }

// "#32770" is the system's class for every dialog, message boxes included, so the panel is told
// apart by having both controls 108 and 109. A hidden panel is found too.
HWND PanelOf(DWORD processId) {
  for (HWND window : TopWindows()) {
    if (WindowProcess(window) != processId || ClassOf(window) != "#32770") continue;
    if (GetDlgItem(window, 109) && GetDlgItem(window, 108)) return window;
  }
  return nullptr;
}

// Returns once the window has handled the notice, whose result is dropped. False means failure or
// timeout, and after a timeout the handler may still be running. PostNotice's true says only that
// the message was queued.
bool SendNotice(HWND window, WPARAM code, LPARAM value, DWORD timeoutMs) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(window, WM_USER, code, value, SMTO_NORMAL, timeoutMs, &result) != 0;
}

bool PostNotice(HWND window, WPARAM code, LPARAM value) { return PostMessageA(window, WM_USER, code, value) != 0; }

std::vector<MessageBoxInfo> MessageBoxesOf(DWORD processId) {
  std::vector<MessageBoxInfo> boxes;
  for (HWND window : TopWindows()) {
    if (WindowProcess(window) != processId || ClassOf(window) != "#32770") continue;
    // 0xFFFF is the id of the text control in a system message box. Requiring a visible window
    // leaves out a box that is created but not yet shown.
    HWND text = GetDlgItem(window, 0xFFFF);
    if (!text || !IsWindowVisible(window)) continue;
    MessageBoxInfo box;
    box.window = window;
    box.owner = GetWindow(window, GW_OWNER);
    box.caption = WindowText(window);
    box.text = WindowText(text);
    boxes.push_back(box);
  }
  return boxes;
}

// When several boxes are up, the first one enumerated is taken. On a timeout the caller's box is
// left unchanged; a null box just waits.
bool WaitForMessageBox(DWORD processId, MessageBoxInfo* box, DWORD timeoutMs) {
  MessageBoxInfo found;
  if (!WaitUntil([&] {
        std::vector<MessageBoxInfo> boxes = MessageBoxesOf(processId);
        if (boxes.empty()) return false;
        found = boxes.front();
        return true;
      }, timeoutMs))
    return false;
  // A box is found while it is still being set up; it is ready once it has
  // taken its message loop, which answers a message sent to it.
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(found.window, WM_NULL, 0, 0, SMTO_NORMAL, kMessageTimeoutMs, &ignored);
  // Read again now that the box is ready, as its caption or text may have been incomplete at first
  // sight. If it has closed meanwhile, the first reading stands.
  for (const MessageBoxInfo& b : MessageBoxesOf(processId))
    if (b.window == found.window) found = b;
  if (box) *box = found;
  return true;
}

bool AnswerMessageBox(const MessageBoxInfo& box, int buttonId) {
  HWND button = GetDlgItem(box.window, buttonId);
  if (!button) return false;
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(box.window, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), reinterpret_cast<LPARAM>(button),
                      SMTO_NORMAL, kMessageTimeoutMs, &ignored);
  // The reply to the click is ignored; only the box's window going away counts as answered.
  return WaitUntil([&] { return !IsWindow(box.window); });
}

std::string KeepDesktopEvidence(const std::string& name, const std::vector<DWORD>& processIds) {
  std::string lines;
  for (HWND window : TopWindows()) {
    const DWORD process = WindowProcess(window);
    bool named = false;
    for (DWORD id : processIds) named = named || id == process;
    const bool shown = IsWindowVisible(window) != FALSE;
    // The named processes are listed with their hidden windows too, other processes only with
    // those on show.
    if (!named && !shown) continue;
    const std::string cls = ClassOf(window);
    lines += "  process " + std::to_string(process) + ": " + cls + " \"" + OneLine(WindowText(window)) + "\" " +
             (shown ? "shown" : "hidden");
    if (HWND text = cls == "#32770" ? GetDlgItem(window, 0xFFFF) : nullptr)
      lines += ", box text \"" + OneLine(WindowText(text)) + "\"";
    lines += "\n";
  }
  if (lines.empty()) lines = "  no window of those processes and none shown\n";

  char directory[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof directory, directory);
  const std::string stem = std::string(directory) + "\\" + name;
  // The virtual screen spans all monitors, and its origin is negative when one lies left of or
  // above the main one: left -1920 and width 3840 give right 1920.
  const RECT screen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                    GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                    GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  const bool pictured = SaveScreenPicture(screen, (stem + ".bmp").c_str());
  WriteFileBytes(stem + ".txt", lines);
  return lines + (pictured ? "  desktop picture: " + stem + ".bmp\n" : "  no desktop picture could be taken\n") +
         "  these lines: " + stem + ".txt\n";
}

Process HoldFile(const std::string& path, unsigned seconds) {
  const std::string marker = path + ".tvhold";
  // A marker left by an earlier hold would otherwise look like this one's.
  DeleteFileA(marker.c_str());
  Process p = StartProcess(ToolPath("tvhold.exe"), HoldArguments(path, seconds, marker), ".");
  if (!p.handle) return p;
  if (!AwaitHold(marker, p.handle)) {
    TerminateProcess(p.handle, kTerminatedExitCode);
    return {};
  }
  return p;
}

namespace {
// Serves combo and list boxes alike, as their messages take the item's index in the same place. An
// empty list may also mean a missing control or one that did not answer.
std::vector<std::string> WideItemsOf(HWND item, UINT countMessage, UINT lengthMessage, UINT textMessage) {
  std::vector<std::string> items;
  if (!item) return items;
  DWORD_PTR count = 0;
  if (!SendMessageTimeoutW(item, countMessage, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &count)) return items;
  // The controls report an error as -1, which as an unsigned count would start an almost endless
  // loop.
  if (static_cast<LONG_PTR>(count) <= 0) return items;
  for (DWORD_PTR i = 0; i < count; ++i) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(item, lengthMessage, i, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &length) ||
        static_cast<LONG_PTR>(length) < 0) {
      // An item that cannot be read stays in as "", so that the later ones keep their index.
      items.emplace_back();
      continue;
    }
    std::wstring wide(static_cast<size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    // The buffer's address is valid only in this process, but these are system messages below
    // WM_USER, so the system carries the text across.
    SendMessageTimeoutW(item, textMessage, i, reinterpret_cast<LPARAM>(wide.data()), SMTO_ABORTIFHUNG,
                        kMessageTimeoutMs, &copied);
    // The reported length may be more than the text really has, so the text ends at its first
    // null. A message that timed out leaves the buffer all nulls and gives "".
    wide.resize(wcsnlen(wide.c_str(), wide.size()));
    std::string text;
    if (!wide.empty()) {
      // The first call only measures: in a double-byte code page one character may need two bytes.
      // With the length passed in, no terminator is counted or written.
      const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                            nullptr, nullptr);
      text.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
      if (bytes > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), bytes, nullptr,
                            nullptr);
    }
    items.push_back(text);
  }
  return items;
}
}  // namespace

std::vector<std::string> ComboTexts(HWND dialog, int id) {
  return WideItemsOf(GetDlgItem(dialog, id), CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
}

std::vector<std::string> ListTexts(HWND dialog, int id) {
  return WideItemsOf(GetDlgItem(dialog, id), LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
}
