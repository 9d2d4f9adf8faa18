// Two starts of the program on one desktop at the same moment, as a
// double-click or two start-up entries give them: exactly one copy runs.
// Both processes are created suspended and let go one right after the other,
// so both reach their single-instance test before either has a window.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/e2e/e2e_fixture.h"

namespace {

constexpr DWORD kSettleMs = 30000;  // bounds on waiting, never measured times
constexpr int kWriterRounds = 20;
// A save every few milliseconds: the file stands whole most of the time, as
// with a program that saves now and then, yet a start meets a save often.
constexpr DWORD kWriterPauseMs = 2;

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

  struct Tally {
    int twoCopies = 0, noCopy = 0, badExit = 0;
  };

  // Rounds of two starts at once; a round that does not settle, or where a
  // copy shows a box, fails the test with what the desktop showed.
  Tally PlayRounds(int rounds) {
    Tally tally;
    for (int round = 0; round < rounds; ++round) {
      if (!StartTogether()) return tally;
      // Settled when one copy has ended or both have their ControlWindow; a
      // box holds its copy, so it settles the round too.
      const bool settled = WaitUntil([&] {
        return !IsRunning(pair[0]) || !IsRunning(pair[1]) ||
               (ControlWindowOf(pair[0].id) && ControlWindowOf(pair[1].id)) || !MessageBoxesOf(pair[0].id).empty() ||
               !MessageBoxesOf(pair[1].id).empty();
      }, kSettleMs);
      const bool boxed = !MessageBoxesOf(pair[0].id).empty() || !MessageBoxesOf(pair[1].id).empty();
      if (!settled || boxed) {
        ADD_FAILURE() << "round " << round << ": "
                      << (boxed ? "a copy shows a box" : "neither copy ended nor did both open their window") << "\n"
                      << StateOf(pair[0]) << StateOf(pair[1]) << "  the ini:\n" << ReadFileBytes(inst.mainIni) << "\n"
                      << KeepDesktopEvidence(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                                 "-round-" + std::to_string(round),
                                             {pair[0].id, pair[1].id});
        return tally;
      }

      if (IsRunning(pair[0]) && IsRunning(pair[1])) {
        ++tally.twoCopies;
        std::printf("round %d: two running copies\n", round);
      } else {
        const int loser = IsRunning(pair[0]) ? 1 : 0;
        Process& survivor = pair[1 - loser];
        DWORD code = 1234;
        if (!WaitForExit(pair[loser], kSettleMs, &code)) {
          ADD_FAILURE() << "round " << round << ": the ended copy's exit code cannot be read";
          return tally;
        }
        if (code != 0) {
          ++tally.badExit;
          std::printf("round %d: the second copy ended with %lu\n", round, code);
        }
        const bool up = WaitUntil([&] { return PanelOf(survivor.id) != nullptr; });
        if (!up || !IsRunning(survivor)) {
          ++tally.noCopy;
          std::printf("round %d: no copy runs\n", round);
        } else {
          // The survivor's window is the desktop's one window of the class.
          EXPECT_EQ(FindTopWindow("TAVRO Start"), ControlWindowOf(survivor.id)) << "round " << round;
          // The start is what a round is about: the survivor is ended at once,
          // so the next round begins from no running copy without a close's
          // waits. Once its panel has stored that the main program is not
          // running, though: the platform's profile write truncates the file
          // first, and a kill in the middle of it would leave the next round an
          // ini without its working directory (and both copies a true warning).
          if (!WaitUntil([&] { return ReadIni(inst.mainIni, "System5", "VudurOdAActive") == "0"; }))
            std::printf("round %d: the panel stored no main program state\n", round);
        }
      }
      for (Process& p : pair) End(p);
    }
    std::printf("%d rounds: two running copies %d, none running %d, second copy's exit code not 0 %d\n", rounds,
                tally.twoCopies, tally.noCopy, tally.badExit);
    return tally;
  }

  // "process 123: running, ControlWindow none" for the failure message.
  static std::string StateOf(const Process& p) {
    DWORD code = 0;
    const std::string state = IsRunning(p)               ? "running"
                              : GetExitCodeProcess(p.handle, &code) ? "ended with " + std::to_string(code)
                                                                    : "unknown";
    return "  process " + std::to_string(p.id) + ": " + state + ", ControlWindow " +
           (ControlWindowOf(p.id) ? "open" : "none") + "\n";
  }

  // Both copies created suspended, then resumed back to back.
  bool StartTogether() {
    const std::string exe = TvStartExe();
    PROCESS_INFORMATION info[2] = {};
    for (int i = 0; i < 2; ++i) {
      DWORD failure = ERROR_SUCCESS;
      if (!CreateSuspended(exe, "\"" + exe + "\"", inst.programs, &info[i], &failure)) {
        ADD_FAILURE() << "cannot start " << exe << " (" << failure << ")";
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
  const Tally tally = PlayRounds(Rounds());
  EXPECT_EQ(tally.twoCopies, 0);
  EXPECT_EQ(tally.noCopy, 0);
  EXPECT_EQ(tally.badExit, 0);
}

// The copy that runs writes its keys into the ini (the time zone, the main
// program's activity) while the other copy may be reading its settings, and
// the platform's profile write rewrites the whole file: a read that meets it
// finds no keys at all. Here a writer saves the ini over and over as that
// write does (the file opened for writing without sharing, then written
// whole), with the keys a first start leaves: neither copy may take such a
// moment for a missing working directory (a warning box that holds the copy
// and starts the network tool).
TEST_F(TwoStartsAtOnce, NeitherCopyWarnsWhileTheIniIsBeingWritten) {
  inst = MakeInstallation(dir.path);
  ASSERT_EQ(inst.error, "");
  ASSERT_EQ(PlayRounds(1).noCopy, 0);
  const std::string whole = ReadFileBytes(inst.mainIni);
  ASSERT_NE(ReadIni(inst.mainIni, "Directory", "Backup"), "<missing>");  // nothing left for a copy to write
  std::atomic<bool> stop{false};
  std::atomic<int> saves{0};
  std::thread writer([&] {
    while (!stop) {
      HANDLE file = CreateFileA(inst.mainIni.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
      if (file == INVALID_HANDLE_VALUE) continue;  // a copy is reading it this moment
      DWORD written = 0;
      WriteFile(file, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
      CloseHandle(file);
      ++saves;
      Sleep(kWriterPauseMs);
    }
  });
  const Tally tally = PlayRounds(kWriterRounds);
  stop = true;
  writer.join();
  std::printf("%d saves of the ini during the rounds\n", saves.load());
  EXPECT_GT(saves.load(), kWriterRounds);
  EXPECT_EQ(tally.twoCopies, 0);
  EXPECT_EQ(tally.noCopy, 0);
  EXPECT_EQ(tally.badExit, 0);
}

}  // namespace
