// Whole backup runs: what a run copies, shows and logs, run after run, and
// when it refuses to run at all.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/settings.h"
#include "backup/backup_run.h"
#include "backup/category.h"
#include "backup/copy.h"
#include "platform/clock.h"
#include "platform/run_flags.h"
#include "tests/backup/engine_fixture.h"

namespace {

struct RunTest : EngineTest {
  bool Shown(const std::string& text) const {
    return std::find(outlets.progress.begin(), outlets.progress.end(), text) != outlets.progress.end();
  }
  std::string LastBackupTime() const { return ReadIni(Ini(), "System5", "LastBackupTime"); }
};

TEST_F(RunTest, FirstRunMirrorsTheWorkDirAndLogsNothing) {
  FillWorkDir();
  WriteTargets({root});
  SetFirstStartCleanup(true);
  RunBackupOnce();

  for (const std::string& name : CategoryFiles()) {
    EXPECT_EQ(ReadFileBytes(root + "\\" + name), "contents of " + name) << name;
    EXPECT_EQ(LastWriteTime(root + "\\" + name), LastWriteTime(work + "\\" + name)) << name;
  }
  EXPECT_TRUE(DirExists(root + "\\Programs"));
  // The copies' staging directories go with the run.
  for (const char* dir : {"", "\\Data", "\\Data\\Log", "\\Info", "\\Info\\LAST", "\\Codetbl"})
    EXPECT_FALSE(DirExists(root + dir + "\\.tvstage")) << dir;
  EXPECT_EQ(BackupLog(), "");
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_EQ(outlets.statuses, (std::vector<int>{2, 0}));
  EXPECT_EQ(outlets.launchButtons, (std::vector<bool>{false, true}));
  const std::string stamp = std::to_string(SecondsFromLocal(MakeTime(2014, 7, 22, 8, 15, 3)));
  EXPECT_EQ(LastBackupTime(), stamp);
  EXPECT_EQ(CurrentSettings()->LastBackupTime, stamp);
  for (const char* text : {"Check Backup Dir [0]", "[0] Data - Check", "[0] Data - Copy", "[0] Codetbl\\Basic - Check",
                           "[0] Codetbl\\Basic - Copy", "[0] Bitmap - Copy", "Check Last Data [0]"})
    EXPECT_TRUE(Shown(text)) << text;
  EXPECT_FALSE(BackupBusy());
  EXPECT_FALSE(PanelBusy());
  EXPECT_FALSE(FirstStartCleanup());  // consumed once

  // Nothing changed: the next run checks every category and copies nothing.
  outlets.progress.clear();
  RunBackupOnce();
  for (const char* text : {"[0] Data - Copy", "[0] Data\\Log - Copy", "[0] Codetbl - Copy", "[0] Bitmap - Copy"})
    EXPECT_FALSE(Shown(text)) << text;
  EXPECT_TRUE(Shown("[0] Bitmap - Check"));
  EXPECT_EQ(BackupLog(), "");
}

TEST_F(RunTest, ChangedSourceIsCopiedOnTheNextRun) {
  FillWorkDir();
  WriteTargets({root});
  RunBackupOnce();
  WriteFileBytes(work + "\\Doit\\d.db", "changed");
  Touch(work + "\\Doit\\d.db", 5000);
  RunBackupOnce();
  EXPECT_EQ(ReadFileBytes(root + "\\Doit\\d.db"), "changed");
  EXPECT_EQ(LastWriteTime(root + "\\Doit\\d.db"), LastWriteTime(work + "\\Doit\\d.db"));
}

TEST_F(RunTest, EmptyDataLogAlertsOnceAndLogsOneErrorUntilItRecovers) {
  FillWorkDir();
  for (const char* f : {"201407.db", "201407.mb"}) DeleteFileA((work + "\\Data\\Log\\" + f).c_str());
  WriteTargets({root});

  RunBackupOnce();
  const std::string searchPath = work + "\\Data\\Log\\*.db";
  ASSERT_EQ(BoxesContaining(searchPath), 1);
  EXPECT_EQ(BoxesContaining("TAVRO Start - Backup - Find First File (2)"), 1);
  EXPECT_EQ(LogLinesContaining("TAVRO Start - [0] Backup - DATA\\LOG (ERROR)"), 1);
  EXPECT_EQ(LogLinesContaining("(" + searchPath + ")"), 1);  // the report's path line
  EXPECT_EQ(LogLinesContaining("DATA (ERROR)"), 0);
  EXPECT_TRUE(FileExists(root + "\\Bitmap\\map.bmp"));  // later steps still ran

  const size_t boxes = outlets.boxes.size();
  const std::string log = BackupLog();
  RunBackupOnce();
  EXPECT_EQ(outlets.boxes.size(), boxes);
  EXPECT_EQ(BackupLog(), log);

  WriteFileBytes(work + "\\Data\\Log\\201407.db", "log");
  WriteFileBytes(work + "\\Data\\Log\\201407.mb", "log");
  RunBackupOnce();
  EXPECT_EQ(outlets.boxes.size(), boxes);
  EXPECT_EQ(LogLinesContaining("TAVRO Start - [0] Backup - DATA\\LOG (OK)"), 1);
}

TEST_F(RunTest, FailingStepOfOneTargetLeavesTheOtherTargetAlone) {
  FillWorkDir();
  const std::string second = program + "\\second";
  WriteTargets({root, second});
  // A directory where target 1's copy of a picture must go: its Bitmap step fails.
  MakeDirs(second + "\\Bitmap\\map.bmp");

  RunBackupOnce();
  EXPECT_EQ(StepResultOf(kRowBitmap, 0), 1);
  EXPECT_EQ(StepResultOf(kRowBitmap, 1), 0);
  EXPECT_EQ(LogLinesContaining("TAVRO Start - [1] Backup - BITMAP (ERROR)"), 1);
  EXPECT_EQ(LogLinesContaining("[0] Backup"), 0);
  EXPECT_EQ(LogLinesContaining("Create Directory"), 0);  // the tree was fine
  EXPECT_EQ(BoxesContaining(second + "\\Bitmap\\"), 1);
  EXPECT_EQ(outlets.boxes.size(), 1u);
  EXPECT_TRUE(FileExists(root + "\\Bitmap\\map.bmp"));
  EXPECT_TRUE(FileExists(second + "\\Doit\\d.db"));
}

TEST_F(RunTest, TargetWhoseDirectoryCannotBeMadeIsReportedOnceAndRecoversWithOneLine) {
  FillWorkDir();
  const std::string blocked = program + "\\blocker\\save";
  WriteFileBytes(program + "\\blocker", "a file where the target's parent should be");
  WriteTargets({root, blocked});

  RunBackupOnce();
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].caption.rfind("TAVRO Start - Backup - Create Directory (", 0), 0u);
  std::string upper = blocked;
  CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
  EXPECT_NE(outlets.boxes[0].text.find(upper), std::string::npos) << outlets.boxes[0].text;
  EXPECT_EQ(LogLinesContaining("TAVRO Start - [1] Backup - Create Directory (ERROR)"), 1);
  EXPECT_EQ(LogLinesContaining("TAVRO Start - Backup - Create Directory ("), 1);  // the report
  EXPECT_TRUE(FileExists(root + "\\Data\\alarms.db"));  // target 0 backed up meanwhile

  const std::string log = BackupLog();
  RunBackupOnce();
  EXPECT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(BackupLog(), log);

  DeleteFileA((program + "\\blocker").c_str());  // the drive is back
  RunBackupOnce();
  EXPECT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(LogLinesContaining("TAVRO Start - [1] Backup - Create Directory (OK)"), 1);
  EXPECT_TRUE(FileExists(blocked + "\\Data\\alarms.db"));
}

TEST_F(RunTest, RunWithEveryTargetFailingWritesNoLastBackupTime) {
  FillWorkDir();
  WriteFileBytes(program + "\\blocker", "file");
  WriteTargets({program + "\\blocker\\save"});
  RunBackupOnce();
  EXPECT_EQ(LastBackupTime(), "<missing>");
  EXPECT_EQ(outlets.statuses, (std::vector<int>{2, 0}));
}

TEST_F(RunTest, NoWorkDirWarnsAndBacksUpNothing) {
  RunBackupOnce();  // no ini at all
  EXPECT_EQ(outlets.statuses, (std::vector<int>{2, 0}));
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].text, "VUDURODA.V1 working directory is not exist! TvNet.exe");
  EXPECT_EQ(BackupLog(), "");
  EXPECT_EQ(LastBackupTime(), "<missing>");
  EXPECT_FALSE(BackupBusy());
}

TEST_F(RunTest, RunRefusedWhileBusyOrWarnedDoesNothingAtAll) {
  struct Case {
    const char* what;
    void (*set)(bool);
  } cases[] = {
      {"main program's warning pending", SetMainWarned},
      {"restore running", SetRestoreBusyFlag},
      {"backup running", SetBackupBusyFlag},
  };
  FillWorkDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No [Directory] "Backup": a run's LoadSettings would store its default.
    DeleteFileA(Ini().c_str());
    WriteIni(Ini(), "Directory", "Dir", work.c_str());
    ResetRunFlags();
    c.set(true);
    RunBackupOnce();
    EXPECT_TRUE(outlets.statuses.empty());
    EXPECT_TRUE(outlets.progress.empty());
    EXPECT_TRUE(outlets.launchButtons.empty());
    EXPECT_EQ(ReadIni(Ini(), "Directory", "Backup"), "<missing>");
    EXPECT_FALSE(DirExists(work + "\\Backup"));
    EXPECT_FALSE(PanelBusy());
  }
}

DWORD WINAPI ReleasedRun(LPVOID gate) {
  WaitForSingleObject(static_cast<HANDLE>(gate), INFINITE);
  return BackupRunThread(nullptr);
}

TEST_F(RunTest, FiftyThreadsStartedTogetherMakeOneRun) {
  FillWorkDir();
  WriteTargets({root});
  HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> threads;
  for (int i = 0; i < 50; ++i) threads.push_back(CreateThread(nullptr, 0, ReleasedRun, gate, 0, nullptr));
  ASSERT_EQ(std::count(threads.begin(), threads.end(), nullptr), 0);
  SetEvent(gate);
  ASSERT_EQ(WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE), WAIT_OBJECT_0);
  for (HANDLE t : threads) CloseHandle(t);
  CloseHandle(gate);
  EXPECT_EQ(std::count(outlets.statuses.begin(), outlets.statuses.end(), 2), 1);
  EXPECT_EQ(std::count(outlets.progress.begin(), outlets.progress.end(), std::string("Check Backup Dir [0]")), 1);
  EXPECT_TRUE(FileExists(root + "\\Data\\alarms.db"));
  EXPECT_FALSE(BackupBusy());
}

TEST_F(RunTest, DetachedRunStartsAndEnds) {
  FillWorkDir();
  WriteTargets({root});
  ASSERT_TRUE(StartBackupRun(nullptr));
  // Wait for the run to end: its last outlet call is ShowStatus(0).
  for (int i = 0; i < 6000 && (outlets.statuses.size() < 2 || BackupBusy()); ++i) Sleep(10);
  EXPECT_EQ(outlets.statuses, (std::vector<int>{2, 0}));
  EXPECT_TRUE(FileExists(root + "\\Data\\alarms.db"));
}

TEST_F(RunTest, WithoutAPanelClockTheRunTakesItsTimeFromTheSystem) {
  FillWorkDir();
  WriteTargets({root});
  SetClockTime(0);
  const SYSTEMTIME later = MakeTime(2014, 7, 22, 9, 0, 0);
  PinLocalNow(&later);
  RunBackupOnce();
  EXPECT_EQ(TheRun().RunTime, SecondsFromLocal(later));
  EXPECT_EQ(LastBackupTime(), std::to_string(SecondsFromLocal(later)));
}

}  // namespace
