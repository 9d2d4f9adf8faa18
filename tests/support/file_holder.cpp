/*
 * Runs tvhold.exe as a child process and learns through a marker file whether it got the target
 * open. The FileHolder constructor removes the old marker, starts the tool and keeps AwaitHold's
 * answer in held. Release ends the process and clears the handles, and the destructor goes through
 * it too. TestToolPath, HoldArguments and AwaitHold need no FileHolder, so a caller can start the
 * process itself.
 */
#include "tests/support/file_holder.h"

#include <cstdio>

#include "tests/support/test_support.h"

namespace {

constexpr DWORD kHoldBound = 60000;  // a bound on the holder's start, not a measured time

// The build's paths are compiled in as host paths: Wine sees them on Z:.
std::string WindowsPathOf(const char* path) {
  std::string out = path;
  for (char& c : out)
    if (c == '/') c = '\\';
  // An absolute host path begins with a backslash by now: /b/tools becomes Z:\b\tools, while a
  // relative path gets no drive.
  if (!out.empty() && out[0] == '\\') out = "Z:" + out;
  return out;
}

}  // namespace

std::string TestToolPath(const char* file) { return WindowsPathOf(TV_TOOLS_DIR) + "\\" + file; }

std::string HoldArguments(const std::string& path, unsigned seconds, const std::string& marker) {
  char count[16];
  std::snprintf(count, sizeof count, "%u", seconds);
  return "\"" + path + "\" " + count + " \"" + marker + "\"";
}

bool AwaitHold(const std::string& marker, HANDLE process) {
  std::string state;
  for (DWORD waited = 0; waited < kHoldBound; waited += 10) {
    state = ReadFileBytes(marker);
    // Content of whatever kind ends the wait, a reported failure included; the zero timeout only
    // polls whether the process has ended.
    if (!state.empty() || WaitForSingleObject(process, 0) != WAIT_TIMEOUT) break;
    Sleep(10);
  }
  DeleteFileA(marker.c_str());
  return state == "held";
}

FileHolder::FileHolder(const std::string& path, unsigned seconds) {
  const std::string marker = path + ".tvhold";
  // A marker left by an earlier hold would be taken for this process's answer.
  DeleteFileA(marker.c_str());
  const std::string exe = TestToolPath("tvhold.exe");
  std::string command = "\"" + exe + "\" " + HoldArguments(path, seconds, marker);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "tvhold.exe did not start (%lu)\n", GetLastError());
    process = PROCESS_INFORMATION{};
    return;
  }
  held = AwaitHold(marker, process.hProcess);
}

void FileHolder::Release() {
  if (!process.hProcess) return;
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, kHoldBound);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // With the handles zeroed, a second call, such as the destructor's after an explicit Release,
  // returns at once.
  process = PROCESS_INFORMATION{};
  held = false;
}

FileHolder::~FileHolder() { Release(); }
