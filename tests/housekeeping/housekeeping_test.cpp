// Housekeeping against real files: the VDM*.TMP sweep, the event-list
// program's scratch tables and reported deletions.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/housekeeping.h"
#include "core/deletion.h"
#include "core/event_log.h"
#include "core/settings.h"
#include "platform/outlets.h"
#include "tests/support/file_holder.h"
#include "tests/support/test_support.h"

namespace {

// Runs the clean-up routines against real files in a temporary directory and checks what is left
// on disk, which boxes were shown and what the log holds. The fixture makes that directory the
// program directory and its "work" folder the WorkDir, so a routine under test finds its files
// through the published settings and paths. Failures are provoked with a file held open or with
// the read-only attribute. Scratch tables and single deletions differ in one rule: a table that
// stays undeletable is reported once until it goes, while DeleteWithReport tells each failure.
const char* const kScratchNames[] = {"lacc.db", "lcount.db", "ldisp.db", "levent.db",
                                     "ltext.db", "print.db", "todaylst.db"};

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". The log checks use it to tell one report from a repeated one, which a plain find
// cannot.
size_t CountOf(const std::string& haystack, const std::string& needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

struct HousekeepingTest : ::testing::Test {
  TempDir dir;
  OutletRecorder outlets;
  std::string work;
  void SetUp() override {
    // The program directory and the WorkDir are set before the test body, because the routines
    // take no directory arguments. The "work" folder exists from here on; its sub-folders do not.
    SetProgramDir(dir.path);
    work = dir / "work";
    MakeDirs(work);
    Settings s;
    s.WorkDir = work;
    PublishSettings(s);
  }
  void TearDown() override {
    // Windows refuses to delete a read-only file, so the attribute is cleared while dir still
    // exists; members are destroyed only after TearDown. For a table that is already gone the call
    // just fails, which does no harm.
    for (const char* name : kScratchNames) {
      const std::string path = dir / name;
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
  std::string Log() const { return ReadFileBytes(Paths().BackupLogPath); }
  void MakeScratchTables() {
    for (const char* name : kScratchNames) WriteFileBytes(dir / name, "table");
  }
};

// --- the VDM*.TMP sweep -----------------------------------------------------

TEST_F(HousekeepingTest, SweepDeletesOnlyEmptyVdmTempsOfTheSevenDirectories) {
  // One file or directory below the WorkDir, and whether the sweep has to remove it.
  struct Case {
    const char* path;
    int size;  // -1: a directory of that name
    bool deleted;
  };
  const Case cases[] = {
      {"DATA\\VDM12.TMP", 0, true},
      {"DATA\\VDM13.TMP", 10, false},
      {"BITMAP\\vdm1.tmp", 0, true},  // the search ignores letter case
      {"DATA\\LOG\\VDM2.TMP", 0, true},
      {"INFO\\VDMa.TMP", 0, true},
      {"CODETBL\\BASIC\\VDM3.TMP", 0, true},
      {"CODETBL\\CUSTOM\\VDM4.TMP", 0, true},
      {"DOIT\\VDM5.TMP", 0, true},
      {"CODETBL\\VDM6.TMP", 0, false},    // not a swept directory
      {"VDM7.TMP", 0, false},             // the WorkDir itself is not swept
      {"DATA\\SUB\\VDM8.TMP", 0, false},  // no descent into sub-directories
      {"DATA\\ABC.TMP", 0, false},
      {"DATA\\VDM9.DAT", 0, false},
      {"DATA\\VDMDIR.TMP", -1, false},    // a directory reports size 0 too
      {"INFO\\VDM10.TMP", 1, false},
  };
  for (const Case& c : cases) {
    const std::string path = work + "\\" + c.path;
    // The parent is cut off at the last backslash, so "DATA\LOG\VDM2.TMP" first gets its DATA\LOG
    // folder. All entries are in place before the single sweep, so one sweep has to sort them out
    // together.
    MakeDirs(path.substr(0, path.rfind('\\')));
    if (c.size < 0) MakeDirs(path);
    else WriteFileBytes(path, std::string(c.size, 'x'));
  }

  SweepVdmTemps();

  for (const Case& c : cases) {
    const std::string path = work + "\\" + c.path;
    // The directory entry needs its own test for presence; asked as a file it could look deleted
    // although it is still there.
    const bool present = c.size < 0 ? DirExists(path) : FileExists(path);
    EXPECT_EQ(present, !c.deleted) << c.path;
  }
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_EQ(Log(), "");
}

TEST_F(HousekeepingTest, SweepWithoutWorkDirLeavesTheDriveRootAlone) {
  // An empty WorkDir would make "\DATA\" the root of the current drive.
  char previous[MAX_PATH];
  GetCurrentDirectoryA(sizeof previous, previous);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path.c_str()));
  // The first three characters of the temporary path are its drive root, so a path on C: gives
  // "C:\DATA". The current directory was moved there first because a path that starts with a
  // backslash is resolved against the current drive.
  const std::string rootData = dir.path.substr(0, 3) + "DATA";
  // The test removes this directory at the end, so it goes on only when it can create the
  // directory itself. The current directory is restored before the skip, which leaves the function
  // at once.
  if (DirExists(rootData)) {
    SetCurrentDirectoryA(previous);
    GTEST_SKIP() << rootData << " exists already; not touching it";
  }
  MakeDirs(rootData);
  const std::string temp = rootData + "\\VDM1.TMP";
  WriteFileBytes(temp, "");
  // Replaces the WorkDir that SetUp published with the default settings.
  PublishSettings(Settings{});

  SweepVdmTemps();

  // The result is stored before the clean-up, so the drive root and the current directory are
  // restored whatever the expectation says afterwards.
  const bool kept = FileExists(temp);
  DeleteFileA(temp.c_str());
  RemoveDirectoryA(rootData.c_str());
  SetCurrentDirectoryA(previous);
  EXPECT_TRUE(kept);
}

// --- scratch tables ---------------------------------------------------------

TEST_F(HousekeepingTest, AbsentScratchTablesAreSilentOnEveryTick) {
  for (int tick = 0; tick < 5; ++tick) DeleteListScratchTables();
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_EQ(Log(), "");
}

TEST_F(HousekeepingTest, PresentScratchTablesAreDeleted) {
  MakeScratchTables();
  // Same extension and same directory, but not one of the listed names: a deletion by "*.db" would
  // take it too.
  WriteFileBytes(dir / "other.db", "keep");
  DeleteListScratchTables();
  for (const char* name : kScratchNames) EXPECT_FALSE(FileExists(dir / name)) << name;
  EXPECT_TRUE(FileExists(dir / "other.db"));
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_F(HousekeepingTest, TableHeldOpenByAnotherProcessIsReportedOnceUntilItsDeletionSucceeds) {
  MakeScratchTables();
  const std::string held = dir / "ldisp.db";
  FileHolder holder(held);
  ASSERT_TRUE(holder.held);

  // Twenty failing ticks have to give one box and one log line. Windows answers a deletion of a
  // file opened without sharing with error 32, the number in the caption.
  for (int tick = 0; tick < 20; ++tick) DeleteListScratchTables();

  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Delete File (32)");
  EXPECT_NE(outlets.boxes[0].text.find(Paths().ProgramDir + "\\ldisp.db"), std::string::npos);
  EXPECT_EQ(outlets.boxes[0].owner, kOwnerNone);
  EXPECT_EQ(CountOf(Log(), "TAVRO Start - Delete File (32)"), 1u);
  EXPECT_TRUE(FileExists(held));
  // The held table sits in the middle of the list, so this shows that its failure does not stop
  // the deletion of those after it.
  for (const char* name : kScratchNames)
    if (std::string(name) != "ldisp.db") {
      EXPECT_FALSE(FileExists(dir / name)) << name;
    }

  holder.Release();
  DeleteListScratchTables();
  EXPECT_FALSE(FileExists(held));
  EXPECT_EQ(outlets.boxes.size(), 1u);

  // After a success the next failure is news again.
  WriteFileBytes(held, "table");
  // The table is written again and held again. Two more failing ticks add one box, which makes two
  // in all.
  FileHolder again(held);
  ASSERT_TRUE(again.held);
  DeleteListScratchTables();
  DeleteListScratchTables();
  EXPECT_EQ(outlets.boxes.size(), 2u);
}

// A plain function stands in for the message box and cannot capture test state, so the count lives
// at namespace scope and the test resets it before use.
int boxesShown = 0;
int ReenteringBox(int, const char*, const char*, unsigned) {
  // The report box lets the panel's timers run: a tick arrives meanwhile.
  if (++boxesShown == 1) DeleteListScratchTables();
  return IDOK;
}

TEST_F(HousekeepingTest, TickDuringTheReportBoxDoesNotReportTheSameTableAgain) {
  const std::string table = dir / "print.db";
  WriteFileBytes(table, "table");
  // The read-only attribute makes the deletion fail without a second process holding the file.
  ASSERT_TRUE(SetFileAttributesA(table.c_str(), FILE_ATTRIBUTE_READONLY));
  boxesShown = 0;
  TheOutlets().MessageBox = ReenteringBox;

  DeleteListScratchTables();
  DeleteListScratchTables();

  EXPECT_EQ(boxesShown, 1);
  EXPECT_TRUE(FileExists(table));
}

// --- DeleteWithReport -------------------------------------------------------

TEST_F(HousekeepingTest, DeleteWithReportReportsEveryFailureButAMissingFile) {
  const std::string plain = dir / "plain.db";
  const std::string locked = dir / "locked.db";
  WriteFileBytes(plain, "x");
  WriteFileBytes(locked, "x");
  ASSERT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY));

  DeleteWithReport(plain.c_str());
  EXPECT_FALSE(FileExists(plain));
  EXPECT_TRUE(outlets.boxes.empty());

  DeleteWithReport((dir / "missing.db").c_str());
  // The quiet variant returns the Windows error code, so the missing file that DeleteWithReport
  // passes over in silence can still be recognised by its caller.
  EXPECT_EQ(DeleteQuietly((dir / "missing.db").c_str()), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_EQ(Log(), "");

  // No memory here: the retention calls it once per file and wants each
  // failure told.
  DeleteWithReport(locked.c_str());
  DeleteWithReport(locked.c_str());
  EXPECT_EQ(DeleteQuietly(locked.c_str()), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // TearDown resets only the scratch tables, so this file is made deletable here, ahead of the
  // ASSERT that could leave the test early.
  SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
  // Two reported failures give two boxes; the DeleteQuietly call between them and this check adds
  // none.
  ASSERT_EQ(outlets.boxes.size(), 2u);
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Delete File (5)");
  EXPECT_EQ(CountOf(Log(), "TAVRO Start - Delete File (5)"), 2u);
  EXPECT_NE(Log().find(locked), std::string::npos);
}

}  // namespace
