// bench_backup.exe: runs the product's backup run once, headless, and prints
// how long it took and the process's peak working set.
//
//   bench_backup.exe PROGRAMDIR [YYYYMMDDHHMMSS] [--without=RULE]
//
// PROGRAMDIR holds the vuduroda.ini the run reads (WorkDir and targets). The
// optional time pins the run's local date and time, so the day's and month's
// databases of a generated installation are the live ones. The run's outlets
// only count what they are given: no window exists, and a message box (which
// means a step failed) is answered with OK and printed, so a broken run is
// never mistaken for a fast one.
//
// --without=RULE runs the engine with one of its copy rules switched off, to
// measure what that rule costs: "quiet-check" (the source compared before and
// after its copy, and the wait for a quiet source), "flush" (the temporary
// copy flushed before it replaces the destination) or "copies-together" (a
// scan's copies one after another instead of several under way at once). A rule is switched off
// only through a seam of the engine; a rule this build has no seam for is
// refused with exit code 4 and nothing is run.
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
#include "platform/safe_copy.h"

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

// The rules --without can name, and whether this build can switch them off.
struct RuleSwitch {
  const char* name;
  bool (*switchOff)();  // nullptr: the engine offers no seam for it yet
};
bool WithoutWholeVersion() {
  CopyRules rules;
  rules.wholeVersion = false;
  SetCopyRules(rules);
  return true;
}
bool WithoutFlush() {
  CopyRules rules;
  rules.flushBeforeRename = false;
  SetCopyRules(rules);
  return true;
}
bool WithoutCopiesTogether() {
  CopyRules rules;
  rules.copiesTogether = false;
  SetCopyRules(rules);
  return true;
}
const RuleSwitch kRules[] = {
    {"quiet-check", WithoutWholeVersion},
    {"flush", WithoutFlush},
    {"copies-together", WithoutCopiesTogether},
};

// 0: switched off; 2: unknown rule; 4: no seam in this build.
int SwitchOff(const char* rule) {
  for (const RuleSwitch& r : kRules) {
    if (std::strcmp(r.name, rule) != 0) continue;
    if (!r.switchOff || !r.switchOff()) {
      std::fprintf(stderr, "this build of the engine has no seam to switch off \"%s\"\n", rule);
      return 4;
    }
    return 0;
  }
  std::fprintf(stderr, "unknown rule \"%s\" (quiet-check, flush)\n", rule);
  return 2;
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
  const char* without = nullptr;
  if (argc >= 3 && std::strncmp(argv[argc - 1], "--without=", 10) == 0) {
    without = argv[argc - 1] + 10;
    --argc;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench_backup PROGRAMDIR [YYYYMMDDHHMMSS] [--without=RULE]\n");
    return 2;
  }
  if (without) {
    if (const int refused = SwitchOff(without)) return refused;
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
