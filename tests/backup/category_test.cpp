// The category steps one by one: their directories and labels, a box only
// when a logged step starts failing, a log line only when its result changes,
// and quiet steps that keep nothing.
#include <gtest/gtest.h>

#include "backup/backup_tree.h"
#include "backup/category.h"
#include "backup/copy.h"
#include "core/settings.h"
#include "tests/support/engine_fixture.h"

namespace {

struct CategoryTest : EngineTest {
  void SetUp() override {
    EngineTest::SetUp();
    PublishTargets({root});
    run.context.RunDate = MakeTime(2014, 7, 22, 8, 15, 3);
    ASSERT_EQ(CreateBackupTree(run).result, 1);
  }
  void Put(const std::string& relative) {
    const std::string path = work + "\\" + relative;
    MakeDirs(path.substr(0, path.rfind('\\')));
    WriteFileBytes(path, relative);
    Touch(path, 100);
  }
};

struct LoggedStep {
  void (*step)(BackupRun&);
  int row;
  const char* label;
  const char* searchPath;  // below WorkDir, the first pattern searched
  const char* files[2];    // what a good source holds, below WorkDir
  const char* text;        // the log text without its "(OK)" / "(ERROR)"
};

const LoggedStep kLoggedSteps[] = {
    {BackupData, kRowData, "[0] Data", "Data\\*.db", {"Data\\a.db", "Data\\a.mb"}, "TAVRO Start - [0] Backup - DATA"},
    {BackupDataLog, kRowDataLog, "[0] Data\\Log", "Data\\Log\\*.db", {"Data\\Log\\l.db", "Data\\Log\\l.mb"},
     "TAVRO Start - [0] Backup - DATA\\LOG"},
    {BackupCodetbl, kRowCodetbl, "[0] Codetbl", "Codetbl\\*.ini", {"Codetbl\\c.ini", nullptr},
     "TAVRO Start - [0] Backup - CODETBL"},
    {BackupCodetblBasic, kRowCodetblBasic, "[0] Codetbl\\Basic", "Codetbl\\Basic\\*.db", {"Codetbl\\Basic\\b.db", nullptr},
     "TAVRO Start - [0] Backup - CODETBL\\BASIC"},
    {BackupBitmap, kRowBitmap, "[0] Bitmap", "Bitmap\\*.*", {"Bitmap\\p.bmp", nullptr},
     "TAVRO Start - [0] Backup - BITMAP"},
};

TEST_F(CategoryTest, LoggedStepAlertsOnceWhenItStartsFailingAndLogsOnlyChanges) {
  for (const LoggedStep& s : kLoggedSteps) {
    SCOPED_TRACE(s.label);
    outlets.boxes.clear();
    outlets.progress.clear();
    DeleteFileA(Paths().BackupLogPath.c_str());

    s.step(run);  // source directory missing
    EXPECT_EQ(StepResultOf(s.row, 0), 0);
    EXPECT_EQ(run.context.StepResult, 0);
    ASSERT_EQ(outlets.boxes.size(), 1u);
    EXPECT_NE(outlets.boxes[0].text.find(work + "\\" + s.searchPath), std::string::npos) << outlets.boxes[0].text;
    EXPECT_EQ(LogLinesContaining(std::string(s.text) + " (ERROR)"), 1);
    EXPECT_EQ(outlets.progress.front(), std::string(s.label) + " - Check");

    const std::string logAfterFailure = BackupLog();
    s.step(run);  // still failing: silent
    EXPECT_EQ(outlets.boxes.size(), 1u);
    EXPECT_EQ(BackupLog(), logAfterFailure);

    for (const char* f : s.files)
      if (f) Put(f);
    s.step(run);  // recovered: one OK line, no box, copies made
    EXPECT_EQ(StepResultOf(s.row, 0), 1);
    EXPECT_EQ(outlets.boxes.size(), 1u);
    EXPECT_EQ(LogLinesContaining(std::string(s.text) + " (OK)"), 1);
    for (const char* f : s.files)
      if (f) {
        EXPECT_EQ(ReadFileBytes(root + "\\" + f), f);
      }
    EXPECT_EQ(outlets.progress.back(), std::string(s.label) + " - Copy");

    const std::string logAfterRecovery = BackupLog();
    s.step(run);  // success after success: nothing
    EXPECT_EQ(BackupLog(), logAfterRecovery);
  }
  EXPECT_EQ(StepResultOf(kRowData, 1), 1);  // other targets' cells untouched
}

TEST_F(CategoryTest, QuietStepsNeverAlertLogOrKeepAResult) {
  struct QuietStep {
    void (*step)(BackupRun&);
    int row;
    const char* file;  // below WorkDir
  } steps[] = {
      {BackupCallerId, kRowCallerId, "Data\\CallerID\\c.txt"},
      {BackupTest, kRowTest, "Data\\Test\\t.txt"},
      {BackupCodetblCustom, kRowCodetblCustom, "Codetbl\\Custom\\u.db"},
      {BackupDoit, kRowDoit, "Doit\\d.db"},
  };
  for (const QuietStep& s : steps) {
    SCOPED_TRACE(s.file);
    s.step(run);  // source directory missing
    EXPECT_TRUE(outlets.boxes.empty());
    EXPECT_EQ(BackupLog(), "");
    EXPECT_EQ(StepResultOf(s.row, 0), 1);
    Put(s.file);
    s.step(run);
    EXPECT_EQ(ReadFileBytes(root + "\\" + s.file), s.file);
  }
}

TEST_F(CategoryTest, EmptyBitmapDirectorySucceedsAndCopiesNothing) {
  MakeDirs(work + "\\Bitmap");
  SetStepResultOf(kRowBitmap, 0, 0);  // so that a success shows as a change
  BackupBitmap(run);
  EXPECT_EQ(StepResultOf(kRowBitmap, 0), 1);
  EXPECT_TRUE(ListNames(root + "\\Bitmap").empty());
  EXPECT_EQ(LogLinesContaining("TAVRO Start - [0] Backup - BITMAP (OK)"), 1);
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_F(CategoryTest, ResetMakesEveryCellASuccess) {
  SetStepResultOf(kRowData, 3, 0);
  SetStepResultOf(kRowTree, 9, 0);
  SetStepResultOf(kRowFreeSpace, 0, 0);
  ResetStepResults();
  for (int row = 0; row < kStepRows; ++row)
    for (int t = 0; t < kStepTargets; ++t) EXPECT_EQ(StepResultOf(row, t), 1) << row << "," << t;
}

}  // namespace
