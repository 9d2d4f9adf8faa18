#include "platform/process_identity.h"

#include <windows.h>

#include "platform/clock.h"

namespace {

// A process's creation time, or 0 when the process has ended (its object
// lives on while handles to it are open) or cannot tell.
uint64_t CreatedIfRunning(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code) || code != STILL_ACTIVE) return 0;
  return TicksOf(created);
}

}  // namespace

ProcessLook LookAtProcess(unsigned long pid) {
  ProcessLook look;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) {
    // There, but another account's or the system's: the id is taken.
    if (GetLastError() == ERROR_ACCESS_DENIED) look.state = ProcessLook::kHidden;
    return look;
  }
  look.created = CreatedIfRunning(process);
  CloseHandle(process);
  if (look.created != 0) look.state = ProcessLook::kRunning;
  return look;
}

uint64_t CurrentProcessCreated() { return CreatedIfRunning(GetCurrentProcess()); }

uint64_t SystemStarted() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const uint64_t up = static_cast<uint64_t>(GetTickCount64()) * (kTicksPerSecond / 1000);
  const uint64_t ticks = TicksOf(now);
  return ticks > up ? ticks - up : 0;
}
