// A storm of starts: fifty backup threads released together make one run,
// restore requests during a backup do nothing, and a restore request (or a
// backup start) during a restore does nothing.
#include <atomic>
#include <cstdio>
#include <functional>

#include "backup/backup_run.h"
#include "backup/copy.h"
#include "core/settings.h"
#include "platform/outlets.h"
#include "platform/run_flags.h"
#include "restore/restore_run.h"
#include "tests/reliability/reliability_fixture.h"

namespace {

constexpr DWORD kBound = 60000;  // a bound on waiting, never a measured time

struct Starter {
  HANDLE go;
  LPTHREAD_START_ROUTINE procedure;
  RestoreRequest request;  // for restore workers
  std::atomic<int>* ended = nullptr;  // counts the starts that have returned
};

DWORD WINAPI StartWhenReleased(LPVOID argument) {
  auto* s = static_cast<Starter*>(argument);
  WaitForSingleObject(s->go, kBound);
  if (s->procedure == BackupRunThread) BackupRunThread(nullptr);
  else s->procedure(new RestoreRequest(s->request));
  if (s->ended) ++*s->ended;
  return 0;
}

// Starts the procedures on threads held at one gate, opens the gate and waits
// until every one has ended. True when all ended within the bound.
bool StartTogether(std::vector<Starter>& starters) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> threads;
  for (Starter& s : starters) {
    s.go = go;
    threads.push_back(CreateThread(nullptr, 0, StartWhenReleased, &s, 0, nullptr));
  }
  SetEvent(go);
  bool ended = true;
  for (HANDLE t : threads) {
    ended = ended && t && WaitForSingleObject(t, kBound) == WAIT_OBJECT_0;
    if (t) CloseHandle(t);
  }
  CloseHandle(go);
  return ended;
}

std::function<void(const char*, bool)> lineHook;
void (*lineBefore)(const char*, bool) = nullptr;
void HookedLine(const char* text, bool select) {
  if (lineHook) lineHook(text, select);
  lineBefore(text, select);
}

struct StartStorm : ReliabilityTest {
  int Runs() const {
    int n = 0;
    for (int s : outlets.statuses) n += s == 2;
    return n;
  }
  RestoreRequest Request(RestoreKind kind, const std::string& stem) {
    RestoreRequest r;
    r.kind = kind;
    r.target = 0;
    std::snprintf(r.stem, sizeof r.stem, "%s", stem.c_str());
    return r;
  }
  void TearDown() override {
    TheOutlets().RestoreLine = lineBefore ? lineBefore : TheOutlets().RestoreLine;
    lineHook = nullptr;
    lineBefore = nullptr;
    ReliabilityTest::TearDown();
  }
};

TEST_F(StartStorm, FiftyBackupStartsMakeOneRunAndRestoreRequestsDuringItDoNothing) {
  Configure();
  FillWorkDir();
  Backup();
  const std::string stem = RunStem();
  ASSERT_EQ(Runs(), 1);
  ChangeEverything();
  AdvanceMinutes(5);

  // The run that wins the guard waits in its first progress text until every
  // other start has come and gone, and asks for restores meanwhile.
  std::atomic<int> returned{0};
  std::vector<Starter> starters(50, Starter{nullptr, BackupRunThread, {}, &returned});
  std::atomic<int> inside{0};
  bool othersEnded = false, restoresEnded = false, refusedWhileRunning = false;
  {
    ProgressHook hook([&](const std::string&) {
      if (inside++ != 0) return;
      // The other 49 must come and go while this run holds the guard.
      for (DWORD waited = 0; returned < 49 && waited < kBound; waited += 5) Sleep(5);
      refusedWhileRunning = returned == 49;
      std::vector<Starter> restores = {Starter{nullptr, DataRestoreWorker, Request(kRestoreDaily, stem)},
                                       Starter{nullptr, DataRestoreWorker, Request(kRestoreLog, stem)},
                                       Starter{nullptr, InfoRestoreWorker, Request(kRestoreInfo, stem)}};
      restoresEnded = StartTogether(restores);
    });
    othersEnded = StartTogether(starters);
  }
  faults += 53;
  runs += 1;
  EXPECT_TRUE(othersEnded);
  EXPECT_TRUE(refusedWhileRunning);
  EXPECT_TRUE(restoresEnded);
  EXPECT_EQ(Runs(), 2);  // the clean run before and exactly one of the fifty
  EXPECT_FALSE(BackupBusy());
  EXPECT_TRUE(outlets.lines.empty());
  EXPECT_TRUE(outlets.restoreControls.empty());
  EXPECT_FALSE(DirExists(work + "\\Error"));
  EXPECT_FALSE(FileExists(Paths().RestoreLogPath));
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_EQ(ExpectAllMirrored(), 0);
}

TEST_F(StartStorm, RequestsDuringARestoreDoNothing) {
  Configure();
  FillWorkDir();
  Backup();
  const std::string stem = RunStem();
  const FileState snapshotDb = StateOf(targets[0] + "\\Data\\LAST\\" + stem + ".db");
  ASSERT_FALSE(snapshotDb.bytes.empty());
  Put(DayDb());
  Put(DayDb("mb"));
  const FileState liveBefore = StateOf(work + "\\" + DayDb());
  AdvanceMinutes(5);

  bool othersEnded = false;
  std::atomic<int> seen{0};
  lineBefore = TheOutlets().RestoreLine;
  lineHook = [&](const char*, bool) {
    if (seen++ != 0) return;
    std::vector<Starter> others;
    for (int i = 0; i < 10; ++i) {
      others.push_back(Starter{nullptr, DataRestoreWorker, Request(kRestoreDaily, stem)});
      others.push_back(Starter{nullptr, InfoRestoreWorker, Request(kRestoreInfo, stem)});
      others.push_back(Starter{nullptr, BackupRunThread, {}});
    }
    othersEnded = StartTogether(others);
  };
  TheOutlets().RestoreLine = HookedLine;
  const int runsBefore = Runs();
  DataRestoreWorker(new RestoreRequest(Request(kRestoreDaily, stem)));
  faults += 30;
  EXPECT_TRUE(othersEnded);
  EXPECT_EQ(Runs(), runsBefore);  // no backup ran

  int starts = 0, ends = 0;
  for (const RecordedLine& l : outlets.lines) {
    starts += l.text.find("Database Restore... (Please Wait)") != std::string::npos;
    ends += l.text.find(">> Restore ") == 0;
  }
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(outlets.lines.back().text, ">> Restore Daily Database Complete");
  EXPECT_FALSE(RestoreBusy());
  // The one restore did its whole work: live files are the snapshot, and
  // the error directory holds what they were.
  EXPECT_EQ(ReadFileBytes(work + "\\" + DayDb()), snapshotDb.bytes);
  const auto errors = TreeState(work + "\\Error");
  ASSERT_EQ(errors.size(), 2u);
  ++checked;
  bool saved = false;
  for (const auto& [rel, state] : errors) saved = saved || state == liveBefore;
  EXPECT_TRUE(saved);
  lost += saved ? 0 : 1;
}

}  // namespace
