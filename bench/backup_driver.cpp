// bench_backup.exe: runs the product's backup run once, headless, and prints
// how long it took and the process's peak working set.
//
//   bench_backup.exe PROGRAMDIR [YYYYMMDDHHMMSS]
//
// PROGRAMDIR holds the vuduroda.ini the run reads (WorkDir and targets). The
// optional time pins the run's local date and time, so the day's and month's
// databases of a generated installation are the live ones. The run's outlets
// only count what they are given: no window exists, and a message box (which
// means a step failed) is answered with OK and printed, so a broken run is
// never mistaken for a fast one.
//
// Output, one line: elapsed_s=... peak_ws_kb=... progress=... boxes=...
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backup/backup_run.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/outlets.h"

namespace {

long progressTexts = 0;
long boxes = 0;

void CountProgress(const char*) { ++progressTexts; }
void IgnoreStatus(StatusKind) {}
void IgnoreButtons(bool) {}
int PrintBox(int, const char* text, const char* caption, unsigned) {
  ++boxes;
  std::fprintf(stderr, "message box: %s | %s\n", caption ? caption : "", text ? text : "");
  return IDOK;
}

bool ParseTime(const char* text, SYSTEMTIME& out) {
  if (std::strlen(text) != 14) return false;
  int v[6];
  if (std::sscanf(text, "%4d%2d%2d%2d%2d%2d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return false;
  out = SYSTEMTIME{};
  out.wYear = static_cast<WORD>(v[0]);
  out.wMonth = static_cast<WORD>(v[1]);
  out.wDay = static_cast<WORD>(v[2]);
  out.wHour = static_cast<WORD>(v[3]);
  out.wMinute = static_cast<WORD>(v[4]);
  out.wSecond = static_cast<WORD>(v[5]);
  return v[1] >= 1 && v[1] <= 12 && v[2] >= 1 && v[2] <= 31;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench_backup PROGRAMDIR [YYYYMMDDHHMMSS]\n");
    return 2;
  }
  Outlets& out = TheOutlets();
  out.ProgressText = CountProgress;
  out.ShowStatus = IgnoreStatus;
  out.LaunchButtons = IgnoreButtons;
  out.MessageBox = PrintBox;

  SetProgramDir(argv[1]);
  ApplyTimeZoneBias(SystemTimeZoneBias());
  SYSTEMTIME when;
  if (argc == 3) {
    if (!ParseTime(argv[2], when)) {
      std::fprintf(stderr, "bad time %s\n", argv[2]);
      return 2;
    }
    PinLocalNow(&when);
  } else {
    when = LocalNow();
  }
  // What the panel's tick would have left for the run to take its stamp from.
  SetClockLocalTime(when);
  SetClockTime(SecondsFromLocal(when));

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  HANDLE thread = CreateThread(nullptr, 0, BackupRunThread, nullptr, 0, nullptr);
  if (!thread) {
    std::fprintf(stderr, "CreateThread failed (%lu)\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(thread, INFINITE);
  QueryPerformanceCounter(&end);
  CloseHandle(thread);

  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
    std::fprintf(stderr, "GetProcessMemoryInfo failed (%lu)\n", GetLastError());
    return 1;
  }
  const double seconds = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
  std::printf("elapsed_s=%.4f peak_ws_kb=%llu progress=%ld boxes=%ld\n", seconds,
              static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024), progressTexts, boxes);
  return boxes == 0 ? 0 : 3;
}
