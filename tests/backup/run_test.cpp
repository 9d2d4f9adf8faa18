// Whole backup runs: what a run copies, shows and logs, run after run, and
// when it refuses to run at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "backup/backup_run.h"
#include "backup/backup_tree.h"
#include "backup/category.h"
#include "backup/copy.h"
#include "core/deletion.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/outlets.h"
#include "platform/run_flags.h"
#include "platform/safe_copy.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/file_holder.h"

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

TEST_F(RunTest, HeldTablesInTheMiddleOfTheirDirectoriesAreReportedOnceAndEverythingElseIsBackedUp) {
  FillWorkDir();
  // More tables around the held ones, so others come after them in any order.
  std::vector<std::string> extra;
  for (const char* name : {"Data\\zones.db", "Data\\zones.mb", "Data\\users.db", "Data\\users.mb",
                           "Codetbl\\Basic\\a.db", "Codetbl\\Basic\\c.db", "Codetbl\\Basic\\d.db"}) {
    WriteFileBytes(work + "\\" + name, std::string("contents of ") + name);
    Touch(work + "\\" + name, 300);
    extra.push_back(name);
  }
  WriteTargets({root});
  // In each directory, the second table the search returns (never the day's
  // database, which its snapshot step reads first).
  auto secondFound = [&](const std::string& dir) {
    std::vector<std::string> order;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((work + "\\" + dir + "\\*.db").c_str(), &entry);
    do {
      if (std::string(entry.cFileName) != "20140722.db") order.push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return dir + "\\" + order.at(1);
  };
  const std::string heldData = secondFound("Data");
  const std::string heldBasic = secondFound("Codetbl\\Basic");
  FileHolder holdData(work + "\\" + heldData);
  FileHolder holdBasic(work + "\\" + heldBasic);
  ASSERT_TRUE(holdData.held && holdBasic.held);

  std::vector<std::string> files = CategoryFiles();
  files.insert(files.end(), extra.begin(), extra.end());
  auto expectEveryOtherFileCurrent = [&] {
    for (const std::string& name : files) {
      if (name == heldData || name == heldBasic) continue;
      EXPECT_EQ(ReadFileBytes(root + "\\" + name), ReadFileBytes(work + "\\" + name)) << name;
      EXPECT_EQ(LastWriteTime(root + "\\" + name), LastWriteTime(work + "\\" + name)) << name;
    }
  };

  RunBackupOnce();
  expectEveryOtherFileCurrent();
  EXPECT_FALSE(FileExists(root + "\\" + heldData));
  EXPECT_EQ(outlets.boxes.size(), 2u);
  EXPECT_EQ(BoxesContaining(root + "\\" + heldData), 1);
  EXPECT_EQ(BoxesContaining(root + "\\" + heldBasic), 1);
  EXPECT_EQ(BoxesContaining("TAVRO Start - Backup - Copy File (32)"), 2);
  EXPECT_EQ(LogLinesContaining("TAVRO Start - Backup - Copy File (32)"), 2);
  EXPECT_EQ(LogLinesContaining("TAVRO Start - [0] Backup - DATA (ERROR)"), 1);
  EXPECT_EQ(LogLinesContaining("TAVRO Start - [0] Backup - CODETBL\\BASIC (ERROR)"), 1);

  // Next run, the tables still held and the others changed: silence, and
  // the others current again.
  const std::string log = BackupLog();
  for (const std::string& name : extra) {
    if (name == heldData || name == heldBasic) continue;
    WriteFileBytes(work + "\\" + name, "changed " + name);
    Touch(work + "\\" + name, 900);
  }
  RunBackupOnce();
  expectEveryOtherFileCurrent();
  EXPECT_EQ(outlets.boxes.size(), 2u);
  EXPECT_EQ(BackupLog(), log);
}

TEST_F(RunTest, StrayFileWhereATreeDirectoryBelongsIsReportedOnceAndTheOtherStepsStillRun) {
  FillWorkDir();
  WriteTargets({root});
  MakeDirs(root + "\\Info");
  WriteFileBytes(root + "\\Info\\LAST", "not a directory");

  RunBackupOnce();
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Backup - Info\\Last Dir (183)");
  EXPECT_NE(outlets.boxes[0].text.find(root + "\\Info\\LAST"), std::string::npos);
  EXPECT_EQ(LogLinesContaining("TAVRO Start - [0] Backup - Create Directory (ERROR)"), 1);
  // Everything that does not need the missing directory is backed up.
  for (const std::string& name : CategoryFiles())
    EXPECT_EQ(ReadFileBytes(root + "\\" + name), "contents of " + name) << name;
  EXPECT_TRUE(DirExists(root + "\\Programs"));
  // The Info snapshot needs it and fails by its own rule: logged, no box.
  EXPECT_EQ(LogLinesContaining("TAVRO Start - [0] Backup - INFO (ERROR)"), 1);
  EXPECT_NE(LastBackupTime(), "<missing>");

  // The tree is not reported again (the Info step, with nothing changed,
  // logs its own return to OK).
  RunBackupOnce();
  EXPECT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(LogLinesContaining("Create Directory"), 1);
  EXPECT_EQ(LogLinesContaining("Info\\Last Dir"), 1);

  DeleteFileA((root + "\\Info\\LAST").c_str());
  WriteFileBytes(work + "\\Info\\status.db", "changed");
  Touch(work + "\\Info\\status.db", 5000);
  RunBackupOnce();
  EXPECT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(LogLinesContaining("TAVRO Start - [0] Backup - Create Directory (OK)"), 1);
  EXPECT_EQ(ListNames(root + "\\Info\\LAST").size(), 1u) << "the snapshot the change calls for";
}

TEST_F(RunTest, TemporaryCopiesLeftByACrashedRunAreRemovedByTheNextRun) {
  FillWorkDir();
  WriteTargets({root});
  RunBackupOnce();
  // What runs killed in mid-copy leave: temporary copies in the staging
  // directories beside every directory of the tree (a read-only one among
  // them), for names no later copy will take again.
  const char* const stages[] = {"", "\\Data", "\\Data\\Log", "\\Info", "\\Info\\LAST", "\\Codetbl"};
  for (const char* stage : stages) {
    const std::string dirPath = root + stage + "\\.tvstage";
    MakeDirs(dirPath);
    WriteFileBytes(CrashedCopyPath(dirPath, "1405000000.db"), "cut sho");
  }
  ASSERT_TRUE(SetFileAttributesA(CrashedCopyPath(root + "\\Data\\.tvstage", "1405000000.db").c_str(),
                                 FILE_ATTRIBUTE_READONLY));
  // One of them in a staging directory this run copies through.
  WriteFileBytes(work + "\\Doit\\d.db", "changed");
  Touch(work + "\\Doit\\d.db", 5000);

  RunBackupOnce();
  for (const char* stage : stages) EXPECT_FALSE(DirExists(root + stage + "\\.tvstage")) << stage;
  EXPECT_EQ(ReadFileBytes(root + "\\Doit\\d.db"), "changed");
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_F(RunTest, AReloadDuringARunChangesNothingUnderItsSteps) {
  FillWorkDir();
  WriteTargets({root});
  const std::string otherWork = program + "\\otherwork";
  const std::string otherRoot = program + "\\otherbackup";
  MakeDirs(otherWork + "\\Data");
  WriteFileBytes(otherWork + "\\Data\\other.db", "another installation");
  // The main program asks for a reload while the run is in its Codetbl step:
  // slot 0 and the WorkDir change in the ini and in the published settings.
  static std::function<void()> reload;
  reload = [&] {
    WriteIni(Ini(), "Directory", "Dir", otherWork.c_str());
    WriteIni(Ini(), "Directory", "Backup", otherRoot.c_str());
    LoadSettings();
    ResetStepResults();
  };
  static void (*recorded)(const char*) = nullptr;
  recorded = TheOutlets().ProgressText;
  TheOutlets().ProgressText = [](const char* text) {
    if (reload && std::string(text) == "[0] Codetbl - Check") {
      reload();
      reload = nullptr;
    }
    recorded(text);
  };

  RunBackupOnce();
  TheOutlets().ProgressText = recorded;
  EXPECT_EQ(CurrentSettings()->WorkDir, otherWork) << "the reload was published";
  // Every file of the run went into the tree it started with.
  for (const std::string& name : CategoryFiles()) {
    EXPECT_EQ(ReadFileBytes(root + "\\" + name), "contents of " + name) << name;
  }
  EXPECT_FALSE(DirExists(otherRoot)) << "part of the run went under the new root";
  EXPECT_TRUE(outlets.boxes.empty());

  // The next run works on the reloaded settings.
  RunBackupOnce();
  EXPECT_EQ(ReadFileBytes(otherRoot + "\\Data\\other.db"), "another installation");
}

TEST_F(RunTest, TwoThreadsFailingAtOnceEachReportTheirOwnCode) {
  // The user-interface thread reports a table it cannot delete (held open:
  // 32) while the backup worker makes a tree that exists (183, which is no
  // failure) and searches a directory that does not (3).
  PublishTargets({root});
  ASSERT_EQ(CreateBackupTree(run).result, 1);
  const std::string table = program + "\\levent.db";
  WriteFileBytes(table, "scratch");
  FileHolder holder(table);
  ASSERT_TRUE(holder.held);
  constexpr int kRounds = 2000;  // enough that a code shared between the threads is caught every time
  std::atomic<int> treeFailures{0};
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (CreateBackupTree(run).result != 1) ++treeFailures;
      run.job.SourceDir = work + "\\Nowhere\\";
      CopyDb(run, true);
    }
  });
  for (int i = 0; i < kRounds; ++i) DeleteWithReport(table.c_str());
  worker.join();

  EXPECT_EQ(treeFailures, 0) << "an existing tree was taken for a failure";
  EXPECT_EQ(outlets.boxes.size(), 2u * kRounds);
  for (const RecordedBox& box : outlets.boxes) {
    const bool deletion = box.caption.find("Delete File") != std::string::npos;
    EXPECT_EQ(box.caption, deletion ? "TAVRO Start - Delete File (32)" : "TAVRO Start - Backup - Find First File (3)");
  }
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
  ASSERT_TRUE(StartBackupRun());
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
  const std::string stem = std::to_string(SecondsFromLocal(later));
  EXPECT_EQ(LastBackupTime(), stem);
  EXPECT_TRUE(FileExists(root + "\\Data\\LAST\\" + stem + ".db")) << "the snapshot carries the system's time";
}

}  // namespace
