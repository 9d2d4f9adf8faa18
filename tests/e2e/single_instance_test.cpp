// Two starts of the program on one desktop at the same moment, as a
// double-click or two start-up entries give them: exactly one copy runs.
// Both processes are created suspended and let go one right after the other,
// so both reach their single-instance test before either has a window.
#include <cstdio>
#include <cstdlib>

#include "tests/e2e/e2e_fixture.h"

namespace {

constexpr DWORD kSettleMs = 30000;  // bounds on waiting, never measured times

int Rounds() {
  const char* rounds = std::getenv("TV_SINGLE_INSTANCE_ROUNDS");
  return rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 25;
}

struct TwoStartsAtOnce : EndToEnd {
  Process pair[2];

  void TearDown() override {
    for (Process& p : pair) End(p);
    EndToEnd::TearDown();
  }

  static void End(Process& p) {
    if (!p.handle) return;
    if (IsRunning(p)) TerminateProcess(p.handle, kTerminatedExitCode);
    WaitForSingleObject(p.handle, 5000);
    CloseHandle(p.handle);
    p = Process{};
  }

  // Both copies created suspended, then resumed back to back.
  bool StartTogether() {
    const std::string exe = TvStartExe();
    PROCESS_INFORMATION info[2] = {};
    for (int i = 0; i < 2; ++i) {
      std::string commandLine = "\"" + exe + "\"";
      STARTUPINFOA startup{};
      startup.cb = sizeof startup;
      if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                          inst.programs.c_str(), &startup, &info[i])) {
        ADD_FAILURE() << "cannot start " << exe << " (" << GetLastError() << ")";
        if (i == 1) {
          TerminateProcess(info[0].hProcess, kTerminatedExitCode);
          CloseHandle(info[0].hThread);
          CloseHandle(info[0].hProcess);
        }
        return false;
      }
    }
    ResumeThread(info[0].hThread);
    ResumeThread(info[1].hThread);
    for (int i = 0; i < 2; ++i) {
      CloseHandle(info[i].hThread);
      pair[i] = Process{info[i].hProcess, info[i].dwProcessId};
    }
    return true;
  }
};

TEST_F(TwoStartsAtOnce, ExactlyOneCopyRunsAndTheOtherEndsWithZero) {
  inst = MakeInstallation(dir.path);
  ASSERT_EQ(inst.error, "");
  const int rounds = Rounds();
  int twoCopies = 0, noCopy = 0, badExit = 0;
  for (int round = 0; round < rounds; ++round) {
    ASSERT_TRUE(StartTogether());
    // Settled when one copy has ended or both have their ControlWindow.
    ASSERT_TRUE(WaitUntil([&] {
      return !IsRunning(pair[0]) || !IsRunning(pair[1]) ||
             (ControlWindowOf(pair[0].id) && ControlWindowOf(pair[1].id));
    }, kSettleMs)) << "round " << round << ": neither copy ended nor opened its window";

    if (IsRunning(pair[0]) && IsRunning(pair[1])) {
      ++twoCopies;
      std::printf("round %d: two running copies\n", round);
    } else {
      const int loser = IsRunning(pair[0]) ? 1 : 0;
      Process& survivor = pair[1 - loser];
      DWORD code = 1234;
      ASSERT_TRUE(WaitForExit(pair[loser], kSettleMs, &code));
      if (code != 0) {
        ++badExit;
        std::printf("round %d: the second copy ended with %lu\n", round, code);
      }
      const bool up = WaitUntil([&] { return PanelOf(survivor.id) != nullptr; });
      if (!up || !IsRunning(survivor)) {
        ++noCopy;
        std::printf("round %d: no copy runs\n", round);
      } else {
        // The survivor's window is the desktop's one window of the class.
        EXPECT_EQ(FindTopWindow("TAVRO Start"), ControlWindowOf(survivor.id)) << "round " << round;
      }
    }
    // The start is what a round is about: the survivor is ended at once, so
    // the next round begins from no running copy without a close's waits.
    for (Process& p : pair) End(p);
  }
  std::printf("%d rounds: two running copies %d, none running %d, second copy's exit code not 0 %d\n", rounds,
              twoCopies, noCopy, badExit);
  EXPECT_EQ(twoCopies, 0);
  EXPECT_EQ(noCopy, 0);
  EXPECT_EQ(badExit, 0);
}

}  // namespace
