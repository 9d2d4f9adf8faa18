// bench_idle_bare.exe: the least an idle start-up manager can do under Wine.
//
// A plain window whose 100 ms timer makes exactly the calls the panel's tick
// must make while no suite program runs: three window-class searches, the
// seven deletions of the event-list program's scratch tables in the current
// directory, and one read of [System5] "VudurOdAActive" from its vuduroda.ini.
// With the argument "rewrite" every tick also writes "0" to that key, which
// is what a tick that rewrites the key unconditionally costs. With "clock"
// it also shows the date and the time in two static items, set once a
// second as the panel's are: the work the tick must do beyond the searches.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kClass[] = "TvBenchIdleBare";
const char* const kSearchedClasses[] = {"TAVRO DoR", "TAVRO ZorEz", "TAVRO List"};
const char* const kScratchTables[] = {"lacc.db", "lcount.db", "ldisp.db", "levent.db",
                                      "ltext.db", "print.db", "todaylst.db"};

std::string scratchPaths[7];
std::string iniPath;
bool rewrite = false;
bool showClock = false;
UINT lastValue = 0;
HWND dateItem = nullptr;
HWND timeItem = nullptr;
WORD lastSecond = 0xffff;

void ShowClock() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  if (now.wSecond == lastSecond) return;
  lastSecond = now.wSecond;
  char date[32], time[32];
  std::snprintf(date, sizeof date, "%04d.%02d.%02d", now.wYear, now.wMonth, now.wDay);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
  SetWindowTextA(dateItem, date);
  SetWindowTextA(timeItem, time);
}

void Tick() {
  if (showClock) ShowClock();
  for (const char* name : kSearchedClasses) FindWindowA(name, nullptr);
  for (const std::string& path : scratchPaths) DeleteFileA(path.c_str());
  lastValue = GetPrivateProfileIntA("System5", "VudurOdAActive", 0, iniPath.c_str());
  if (rewrite) WritePrivateProfileStringA("System5", "VudurOdAActive", "0", iniPath.c_str());
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      Tick();
      return 0;
    case WM_CTLCOLORSTATIC:
      SetTextColor(reinterpret_cast<HDC>(wParam), RGB(192, 192, 192));
      SetBkColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
      return reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH));
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
  rewrite = std::strstr(commandLine, "rewrite") != nullptr;
  showClock = std::strstr(commandLine, "clock") != nullptr;
  char current[MAX_PATH] = {};
  if (!GetCurrentDirectoryA(sizeof current, current)) return 1;
  iniPath = std::string(current) + "\\vuduroda.ini";
  for (int i = 0; i < 7; ++i) scratchPaths[i] = std::string(current) + "\\" + kScratchTables[i];

  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClass;
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  if (!RegisterClassA(&windowClass)) return 1;
  HWND window = CreateWindowA(kClass, "bare idle", WS_POPUP | WS_VISIBLE, 100, 100, 150, 230, nullptr, nullptr,
                              instance, nullptr);
  if (!window) return 1;
  if (showClock) {
    dateItem = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 10, 130, 16, window, nullptr,
                             instance, nullptr);
    timeItem = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 30, 130, 16, window, nullptr,
                             instance, nullptr);
    if (!dateItem || !timeItem) return 1;
  }
  ShowWindow(window, showCommand);
  if (!SetTimer(window, 101, 100, nullptr)) return 1;

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
