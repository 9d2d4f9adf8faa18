// The account database step: latest, dated and snapshot copies of the two
// fixed file lists.
#include <gtest/gtest.h>

#include <algorithm>

#include "backup/account.h"
#include "backup/category.h"
#include "backup/copy.h"
#include "tests/support/engine_fixture.h"

namespace {

// Starts with every file of both lists live at second 10, then calls BackupInfo and compares three
// places on the target: Info itself, the dated directory and LAST\stem. A live file's text
// contains its own name and second, so a copy shows which version it came from. Tests change files
// with WriteLive and move on with NextRun, which gives a new stem on the same date. The outcome is
// read from the step result, the log and the recorded boxes.
struct AccountBackupTest : EngineTest {
  void SetUp() override {
    EngineTest::SetUp();
    MakeTree(root, run.context.RunDate);
    for (const char* name : FullInfoFiles) WriteLive(name, 10);
    for (const char* name : StatusInfoFiles) WriteLive(name, 10);
  }
  // Text and write time both come from seconds, so a later call changes the contents and makes the
  // file newer than its copies.
  void WriteLive(const char* name, int seconds) {
    WriteFileAt(work + "\\Info\\" + name, std::string(name) + " at " + std::to_string(seconds), TimeAt(seconds));
  }
  std::string Latest() const { return root + "\\Info"; }
  std::string Day() const { return root + "\\Info\\20140722"; }
  std::string Snapshot(unsigned stem) const { return root + "\\Info\\LAST\\" + std::to_string(stem); }
  // The account files a directory holds (the dated and LAST directories are
  // not account files).
  static std::vector<std::string> Files(const std::string& d) {
    std::vector<std::string> files;
    for (const std::string& name : ListNames(d)) {
      if (FileExists(d + "\\" + name)) files.push_back(name);
    }
    return files;
  }
  static std::vector<std::string> Sorted(std::vector<const char*> names) {
    std::vector<std::string> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  // Both lists are joined before sorting, because the expected order is that of one directory
  // listing. The full set has 24 names, 8 of them from the status list.
  static std::vector<std::string> AllNames() {
    std::vector<const char*> names(FullInfoFiles, FullInfoFiles + kFullInfoCount);
    names.insert(names.end(), StatusInfoFiles, StatusInfoFiles + kStatusInfoCount);
    return Sorted(names);
  }
  static std::vector<std::string> StatusNames() {
    return Sorted(std::vector<const char*>(StatusInfoFiles, StatusInfoFiles + kStatusInfoCount));
  }
  // Keeps the date, so the run meets the dated directory of the earlier one but names a new
  // snapshot directory.
  void NextRun(unsigned stem) { SetRun(0, stem, run.context.RunDate); }
};

TEST_F(AccountBackupTest, FirstRunOfTheDayCopiesAllFilesIntoEveryPlace) {
  BackupInfo(run);
  EXPECT_EQ(Files(Latest()), AllNames());
  EXPECT_EQ(Files(Day()), AllNames());
  EXPECT_EQ(Files(Snapshot(kFirstStem)), AllNames());
  EXPECT_EQ(ReadFileBytes(Snapshot(kFirstStem) + "\\account.db"), "account.db at 10");
  EXPECT_EQ(LastWriteTime(Day() + "\\patrol.ini"), TimeAt(10));
  EXPECT_EQ(StepResultOf(kRowInfo, 0), 1);
  EXPECT_EQ(run.context.StepResult, 1);
  EXPECT_TRUE(LogTexts().empty());
  EXPECT_TRUE(outlets.boxes.empty());
  ASSERT_FALSE(outlets.progress.empty());
  EXPECT_EQ(outlets.progress.front(), "[0] Info - Check");
  EXPECT_NE(std::find(outlets.progress.begin(), outlets.progress.end(), "[0] Info - Copy"), outlets.progress.end());
}

// A second run of the day: what changed decides whether a snapshot is made
// and whether it holds the full account data set.
TEST_F(AccountBackupTest, SecondRunSnapshotHoldsWhatTheChangeCalls) {
  struct Case {
    const char* changed;  // nullptr: nothing written
    int alwaysAll;
    size_t snapshotFiles;  // 0: no snapshot directory at all
  };
  // AlwaysBackupInfoAll only widens a snapshot that is due: with nothing changed there is none,
  // even when it is set. A changed status file alone gives the 8 status files, or all 24 with the
  // setting, and a changed file of the full list gives 24 either way.
  const Case cases[] = {
      {nullptr, 0, 0}, {nullptr, 1, 0}, {"status.db", 0, 8}, {"status.db", 1, 24},
      {"account.db", 0, 24}, {"patrol.ini", 0, 24}, {"testmode.px", 0, 8},
  };
  unsigned stem = kFirstStem;
  // Brings all copies level with the live files, so each case below starts with no other
  // difference than its own change.
  BackupInfo(run);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.changed ? c.changed : "nothing") + " always " + std::to_string(c.alwaysAll));
    settings.AlwaysBackupInfoAll = c.alwaysAll;
    Publish();
    stem += 600;
    // The second grows with the stem, for example 1800 in the third case, so each write is newer
    // than the copies left by earlier cases.
    if (c.changed) WriteLive(c.changed, static_cast<int>(stem - kFirstStem));
    NextRun(stem);
    BackupInfo(run);
    if (c.snapshotFiles == 0) {
      EXPECT_FALSE(DirExists(Snapshot(stem)));
      // Also keeps the null name of the unchanged cases away from the string built below.
      continue;
    }
    const std::vector<std::string> files = Files(Snapshot(stem));
    EXPECT_EQ(files, c.snapshotFiles == 24 ? AllNames() : StatusNames());
    const std::string expected = std::string(c.changed) + " at " + std::to_string(stem - kFirstStem);
    EXPECT_EQ(ReadFileBytes(Latest() + "\\" + c.changed), expected);
    EXPECT_EQ(ReadFileBytes(Day() + "\\" + c.changed), expected);
    EXPECT_EQ(ReadFileBytes(Snapshot(stem) + "\\" + c.changed), expected);
  }
  EXPECT_EQ(StepResultOf(kRowInfo, 0), 1);
  EXPECT_TRUE(LogTexts().empty());
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_F(AccountBackupTest, MissingLiveFileIsReportedAtEachTestAndTheRestIsBackedUp) {
  const std::string gps = work + "\\Info\\gps.ini";
  DeleteFileA(gps.c_str());
  std::vector<std::string> others = AllNames();
  others.erase(std::find(others.begin(), others.end(), "gps.ini"));

  BackupInfo(run);  // full snapshot: dated phase twice, snapshot phase once
  EXPECT_EQ(CountBoxes("TAVRO Start - Backup - Open (Create) File (2)", gps), 3);
  EXPECT_EQ(outlets.boxes.size(), 3u);
  EXPECT_EQ(Files(Latest()), others);
  EXPECT_EQ(Files(Day()), others);
  EXPECT_EQ(Files(Snapshot(kFirstStem)), others);

  WriteLive("status.db", 60);
  NextRun(kFirstStem + 60);
  BackupInfo(run);  // status-only snapshot: the full list is tested in the dated phase only
  // The three earlier reports plus two from the dated phase make five. A status-only snapshot does
  // not look for gps.ini.
  EXPECT_EQ(CountBoxes("TAVRO Start - Backup - Open (Create) File (2)", gps), 5);
  EXPECT_EQ(Files(Snapshot(kFirstStem + 60)), StatusNames());

  // Missing single files are reported but do not turn the step's result into a failure.
  EXPECT_EQ(StepResultOf(kRowInfo, 0), 1);
  // The reports are the only entries; the step's own result never changed.
  for (const std::string& text : LogTexts()) EXPECT_EQ(text.find("Backup - INFO"), std::string::npos) << text;
}

TEST_F(AccountBackupTest, SnapshotDirectoryOfTheSameStemIsUsedAsItIs) {
  BackupInfo(run);
  const std::string snap = Snapshot(kFirstStem);
  WriteFileAt(snap + "\\keep.txt", "left alone", 0);
  // Stamped at 500, later than the live file at 100, so the snapshot's copy is kept. The dated
  // copy is still from second 10 and is replaced in the same run.
  WriteFileAt(snap + "\\tech.db", "newer by hand", TimeAt(500));
  WriteLive("status.db", 100);
  WriteLive("tech.db", 100);
  BackupInfo(run);  // same RunTime: the directory exists already
  EXPECT_EQ(StepResultOf(kRowInfo, 0), 1);
  EXPECT_EQ(ReadFileBytes(snap + "\\status.db"), "status.db at 100");
  EXPECT_EQ(ReadFileBytes(snap + "\\tech.db"), "newer by hand");
  EXPECT_EQ(ReadFileBytes(snap + "\\keep.txt"), "left alone");
  EXPECT_EQ(ReadFileBytes(Day() + "\\tech.db"), "tech.db at 100");
  EXPECT_TRUE(LogTexts().empty());
}

// ROOT\Info\LAST that is a file instead of a directory: no snapshot can be
// made there.
TEST_F(AccountBackupTest, UnwritableLastDirectoryFailsTheStepOnceAndKeepsTheDatedCopies) {
  const std::string last = root + "\\Info\\LAST";
  // Succeeds only while the directory is empty. The file that then takes its name makes it
  // impossible to create a stem directory below it.
  ASSERT_TRUE(RemoveDirectoryA(last.c_str()));
  WriteFileBytes(last, "not a directory");

  BackupInfo(run);
  EXPECT_EQ(run.context.StepResult, 0);
  EXPECT_EQ(StepResultOf(kRowInfo, 0), 0);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"TAVRO Start - [0] Backup - INFO (ERROR)"});
  EXPECT_TRUE(outlets.boxes.empty());
  std::vector<std::string> latest = Files(Latest());
  // Files lists whatever is a file, and for the moment that includes LAST.
  latest.erase(std::find(latest.begin(), latest.end(), "LAST"));
  EXPECT_EQ(latest, AllNames());
  EXPECT_EQ(Files(Day()), AllNames());

  // While the step fails, single-file failures are not shown either.
  DeleteFileA((work + "\\Info\\gps.ini").c_str());
  WriteLive("account.db", 70);
  NextRun(kFirstStem + 70);
  BackupInfo(run);
  // The step fails again but adds no second entry: the log gets a line when the result changes,
  // not for each failing run.
  EXPECT_EQ(LogTexts().size(), 1u);
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_EQ(ReadFileBytes(Day() + "\\account.db"), "account.db at 70");

  ASSERT_TRUE(DeleteFileA(last.c_str()));
  MakeDirs(last);
  // Restores the deleted file, without which the full set expected at the end would be one short.
  WriteLive("gps.ini", 80);
  WriteLive("account.db", 80);
  NextRun(kFirstStem + 80);
  BackupInfo(run);
  EXPECT_EQ(StepResultOf(kRowInfo, 0), 1);
  // A success is logged here because it follows a failure. The first test shows that an initial
  // success writes nothing.
  EXPECT_EQ(LogTexts().back(), "TAVRO Start - [0] Backup - INFO (OK)");
  EXPECT_EQ(Files(Snapshot(kFirstStem + 80)), AllNames());
}

}  // namespace
