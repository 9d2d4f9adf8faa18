/*
 * Keeps a file open in a second process so that tests meet real sharing errors. The constructor
 * starts this executable again and waits until the child signals the ready event; the destructor
 * signals the release event and waits for the child to end. Both events are found by name, so they
 * must exist before the child starts.
 */
#include "tests/backup/holder.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<unsigned> holderCounter{0};
constexpr DWORD kHolderStartBound = 60000;  // a bound on start-up, not a measured time
}  // namespace

FileHolder::FileHolder(const std::string& path) {
  char ready[64], done[64];
  const unsigned n = holderCounter++;
  std::snprintf(ready, sizeof ready, "tvhold-ready-%lu-%u", GetCurrentProcessId(), n);
  std::snprintf(done, sizeof done, "tvhold-release-%lu-%u", GetCurrentProcessId(), n);
  HANDLE readyEvent = CreateEventA(nullptr, TRUE, FALSE, ready);
  release = CreateEventA(nullptr, TRUE, FALSE, done);
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string command = std::string("\"") + self + "\" --hold-file \"" + path + "\" " + ready + " " + done;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    // A child that cannot open the file exits, which ends the wait at index 1 and leaves held
    // false without using up the bound.
    HANDLE waits[2] = {readyEvent, process.hProcess};
    held = WaitForMultipleObjects(2, waits, FALSE, kHolderStartBound) == WAIT_OBJECT_0;
  }
  CloseHandle(readyEvent);
}

FileHolder::~FileHolder() {
  // Must precede the wait below, since the child blocks on this event without a timeout.
  if (release) SetEvent(release);
  if (process.hProcess) {
    WaitForSingleObject(process.hProcess, kHolderStartBound);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  if (release) CloseHandle(release);
}

int RunFileHolder(int argc, char** argv) {
  if (argc < 5) return 2;
  // Share mode 0 makes other opens fail with error 32 until the handle closes.
  HANDLE file = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
  HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[4]);
  if (ready) SetEvent(ready);
  if (release) WaitForSingleObject(release, INFINITE);
  CloseHandle(file);
  return 0;
}
