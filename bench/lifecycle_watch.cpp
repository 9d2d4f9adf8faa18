// bench_lifecycle.exe: starts a program as the operator would and times its
// life from outside, with QueryPerformanceCounter.
//   bench_lifecycle start-close EXE DIR   process start -> its dialog visible,
//                                         then close -> process end
//   bench_lifecycle second EXE DIR        with one copy running (started and
//                                         shown first), a second copy's start
//                                         -> its end; the first is closed after
// The close is the dialog's close button command (109) where it has one, else
// WM_CLOSE: both are what the operator's click sends. Prints one line of
// key=value figures in milliseconds; exit code 1 when a bound was missed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kBoundMs = 60000;
constexpr int kCloseButton = 109;

LARGE_INTEGER frequency;

double Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Search {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindVisibleDialog(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char cls[16] = {};
  if (process != search->processId || !IsWindowVisible(window) || !GetClassNameA(window, cls, sizeof cls) ||
      std::strcmp(cls, "#32770") != 0)
    return TRUE;
  search->found = window;
  return FALSE;
}

struct Started {
  PROCESS_INFORMATION info{};
  double at = 0;
  bool ok = false;
};

Started Start(const std::string& exe, const std::string& dir) {
  Started s;
  std::string commandLine = "\"" + exe + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  s.at = Now();
  s.ok = CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &startup,
                        &s.info) != FALSE;
  if (!s.ok) std::fprintf(stderr, "bench_lifecycle: cannot start %s (%lu)\n", exe.c_str(), GetLastError());
  return s;
}

// Polls for the process's visible dialog; nullptr when the process ended or
// the bound passed.
HWND WaitForDialog(const Started& s) {
  const double until = Now() + kBoundMs;
  for (;;) {
    Search search{s.info.dwProcessId, nullptr};
    EnumWindows(FindVisibleDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    if (WaitForSingleObject(s.info.hProcess, 1) == WAIT_OBJECT_0 || Now() > until) return nullptr;
  }
}

void Close(HWND dialog) {
  if (HWND button = GetDlgItem(dialog, kCloseButton))
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(kCloseButton, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  else
    PostMessageA(dialog, WM_CLOSE, 0, 0);
}

// Milliseconds from `from` to the process's end, or -1 past the bound.
double EndOf(const Started& s, double from) {
  if (WaitForSingleObject(s.info.hProcess, kBoundMs) != WAIT_OBJECT_0) return -1;
  return Now() - from;
}

void Release(Started& s) {
  if (WaitForSingleObject(s.info.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(s.info.hProcess, 1);
  CloseHandle(s.info.hThread);
  CloseHandle(s.info.hProcess);
}

int StartClose(const std::string& exe, const std::string& dir) {
  Started s = Start(exe, dir);
  if (!s.ok) return 1;
  HWND dialog = WaitForDialog(s);
  const double shown = Now();
  if (!dialog) {
    std::fprintf(stderr, "bench_lifecycle: no dialog of %s\n", exe.c_str());
    Release(s);
    return 1;
  }
  Sleep(500);  // settled: the close is timed, not the end of the start-up
  const double closing = Now();
  Close(dialog);
  const double close = EndOf(s, closing);
  DWORD code = 0;
  GetExitCodeProcess(s.info.hProcess, &code);
  Release(s);
  std::printf("start_ms=%.1f close_ms=%.1f exit=%lu\n", shown - s.at, close, code);
  return close < 0 ? 1 : 0;
}

int Second(const std::string& exe, const std::string& dir) {
  Started first = Start(exe, dir);
  if (!first.ok) return 1;
  HWND dialog = WaitForDialog(first);
  if (!dialog) {
    Release(first);
    return 1;
  }
  Sleep(500);
  Started second = Start(exe, dir);
  const double seconds = second.ok ? EndOf(second, second.at) : -1;
  DWORD code = 0;
  if (second.ok) GetExitCodeProcess(second.info.hProcess, &code);
  if (second.ok) Release(second);
  Close(dialog);
  EndOf(first, Now());
  Release(first);
  std::printf("second_ms=%.1f exit=%lu\n", seconds, code);
  return seconds < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  QueryPerformanceFrequency(&frequency);
  const std::string command = argc > 1 ? argv[1] : "";
  if (argc == 4 && command == "start-close") return StartClose(argv[2], argv[3]);
  if (argc == 4 && command == "second") return Second(argv[2], argv[3]);
  std::fprintf(stderr, "usage: bench_lifecycle start-close|second EXE DIR\n");
  return 2;
}
