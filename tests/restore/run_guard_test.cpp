// One restore run at a time, and none while a backup runs: a refused request
// changes nothing at all.
#include <cstdio>

#include "platform/outlets.h"
#include "platform/run_flags.h"
#include "restore/restore_run.h"
#include "tests/restore/restore_fixture.h"

namespace {

// Fills the live side and the target with files whose bytes tell them apart, so a restore that
// should not have happened leaves a visible trace. The tests call the workers directly with a busy
// flag raised, start further requests from inside the first run's confirmation, and start one run
// through StartRestoreRun. Results are read from the recorded outlets, the two busy flags and the
// files on disk.
struct RunGuard : RestoreFixture {
  void SetUp() override {
    RestoreFixture::SetUp();
    WriteFileBytes(work + "\\Programs\\trnko.db", "scratch");
    WritePair(work + "\\Data", "20140721", "live");
    WritePair(target + "\\Data\\LAST", "1405948800", "snapshot");
    WritePair(target + "\\Data\\LAST", "1405800000", "other day");
    MakeDirs(target + "\\Info\\LAST\\1405948800");
  }
};

TEST_F(RunGuard, ARequestWhileAnotherRunIsActiveDoesNothing) {
  struct Case {
    const char* name;
    void (*busy)(bool);
    RestoreKind kind;
  };
  const Case cases[] = {
      {"backup, daily", MarkBackupBusy, kRestoreDaily},
      {"backup, log", MarkBackupBusy, kRestoreLog},
      {"backup, info", MarkBackupBusy, kRestoreInfo},
      {"restore, daily", MarkRestoreBusy, kRestoreDaily},
      {"restore, info", MarkRestoreBusy, kRestoreInfo},
  };
  for (const Case& c : cases) {
    ResetRunFlags();
    c.busy(true);
    // Taken after the flag is raised, so the comparison below fails both when a refused worker
    // clears the other run's flag and when it leaves its own raised.
    const bool backupBefore = BackupBusy(), restoreBefore = RestoreBusy();
    RestoreRequest* request = NewRequest(c.kind, "1405948800");
    (c.kind == kRestoreInfo ? InfoRestoreWorker : DataRestoreWorker)(request);

    EXPECT_TRUE(outlets.lines.empty()) << c.name;
    EXPECT_TRUE(outlets.restoreControls.empty()) << c.name;
    EXPECT_TRUE(outlets.copyBackLocks.empty()) << c.name;
    EXPECT_TRUE(outlets.boxes.empty()) << c.name;
    EXPECT_EQ(BackupBusy(), backupBefore) << c.name;
    EXPECT_EQ(RestoreBusy(), restoreBefore) << c.name;
    EXPECT_TRUE(FileExists(work + "\\Programs\\trnko.db")) << c.name;
    EXPECT_FALSE(DirExists(work + "\\Error")) << c.name;
  }
  EXPECT_EQ(ReadFileBytes(work + "\\Data\\20140721.db"), PairBytes("20140721", ".db", "live"));
}

// While the first run waits for its confirmation, a second request arrives on
// its own thread; it must end without a trace.
struct NestedRequest {
  static inline int (*recorded)(int, const char*, const char*, unsigned) = nullptr;
  static inline int secondRequests = 0;
  static int Box(int owner, const char* text, const char* caption, unsigned type) {
    for (RestoreKind kind : {kRestoreDaily, kRestoreInfo}) {
      HANDLE second = CreateThread(nullptr, 0, kind == kRestoreInfo ? InfoRestoreWorker : DataRestoreWorker,
                                   NewRequest(kind, "1405948800"), 0, nullptr);
      if (second) {
        // Waiting here holds the first run at its confirmation for the whole life of the second. A
        // second run that reached its own confirmation would enter this function again and raise
        // the number of recorded boxes.
        WaitForSingleObject(second, INFINITE);
        CloseHandle(second);
        ++secondRequests;
      }
    }
    // Forwarded once both requests have ended. The recorder then counts this box and supplies the
    // answer that lets the first run go on.
    return recorded(owner, text, caption, type);
  }
};

TEST_F(RunGuard, TwoRequestsAtOnceMakeOneRun) {
  outlets.answer = IDYES;
  NestedRequest::recorded = TheOutlets().MessageBox;
  NestedRequest::secondRequests = 0;
  TheOutlets().MessageBox = NestedRequest::Box;

  // This snapshot belongs to another day than the one the nested requests name.
  DataRestoreWorker(NewRequest(kRestoreDaily, "1405800000"));

  EXPECT_EQ(NestedRequest::secondRequests, 2);
  ASSERT_EQ(outlets.boxes.size(), 1u);
  int startLines = 0;
  for (const std::string& text : LineTexts()) startLines += text.find("Restore... (Please Wait)") != std::string::npos;
  EXPECT_EQ(startLines, 1);
  EXPECT_EQ(outlets.restoreControls, (std::vector<bool>{false, true}));
  EXPECT_EQ(outlets.copyBackLocks, (std::vector<CopyBackButtons>{CopyBackButtons::kDatabases}));
  EXPECT_EQ(SelectedTexts().back(), ">> Restore Daily Database Complete");
  EXPECT_FALSE(RestoreBusy());
}

// Signals the end of a run on a detached thread: its controls come back.
struct RunEnd {
  static inline void (*recorded)(bool) = nullptr;
  static inline HANDLE ended = nullptr;
  static void Controls(bool enable) {
    recorded(enable);
    // Signalled after the recorder has stored the call, so the waiting test finds the complete
    // list of control changes.
    if (enable) SetEvent(ended);
  }
};

TEST_F(RunGuard, StartedRunsEndOnTheirOwnThreadAndReleaseTheGuard) {
  RunEnd::recorded = TheOutlets().RestoreControls;
  // An auto-reset event, not signalled at first. It and the saved pointer must be in place before
  // the handler is installed and the run starts.
  RunEnd::ended = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  TheOutlets().RestoreControls = RunEnd::Controls;
  ASSERT_TRUE(StartRestoreRun(RequestFor(kRestoreDaily, "1405948800")));
  // A hang guard only: the run ends in well under a second.
  ASSERT_EQ(WaitForSingleObject(RunEnd::ended, 120000), WAIT_OBJECT_0);
  CloseHandle(RunEnd::ended);

  EXPECT_EQ(outlets.restoreControls, (std::vector<bool>{false, true}));
  // Nothing waits between the event and this check, so the guard has to be released before the
  // controls are enabled again.
  EXPECT_FALSE(RestoreBusy());
  EXPECT_EQ(ReadFileBytes(work + "\\Data\\20140721.db"), PairBytes("1405948800", ".db", "snapshot"));
  EXPECT_EQ(SelectedTexts().back(), ">> Restore Daily Database Complete");
}

}  // namespace
