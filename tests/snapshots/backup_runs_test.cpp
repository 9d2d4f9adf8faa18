// Whole backup runs: the snapshot steps in their place among the category
// steps, and retention keeping the LAST directories at LastDailyBackupNo.
#include <gtest/gtest.h>

#include <algorithm>

#include "backup/account.h"
#include "backup/backup_run.h"
#include "platform/clock.h"
#include "platform/run_flags.h"
#include "tests/support/engine_fixture.h"

namespace {

struct BackupRunsTest : EngineTest {
  const SYSTEMTIME day = MakeTime(2014, 7, 22, 8, 0, 0);

  void SetUp() override {
    EngineTest::SetUp();
    const std::string ini = Paths().MainIniPath;
    WriteIni(ini, "Directory", "Dir", work.c_str());
    WriteIni(ini, "Directory", "Backup", root.c_str());
    WriteIni(ini, "System5", "FreeDiskSpaceError", "0");
    PinLocalNow(&day);
    WriteLive(10);
  }
  void WriteLive(int seconds) {
    WriteEvents(seconds);
    WriteFileAt(work + "\\Data\\Log\\201407.db", "log", TimeAt(seconds));
    WriteFileAt(work + "\\Data\\Log\\201407.mb", "log", TimeAt(seconds));
    for (const char* name : FullInfoFiles) WriteFileAt(work + "\\Info\\" + name, name, TimeAt(seconds));
    for (const char* name : StatusInfoFiles) WriteFileAt(work + "\\Info\\" + name, name, TimeAt(seconds));
  }
  void WriteEvents(int seconds) {
    WriteFileAt(work + "\\Data\\20140722.db", "events " + std::to_string(seconds), TimeAt(seconds));
    WriteFileAt(work + "\\Data\\20140722.mb", "events", TimeAt(seconds));
  }
  void Run(unsigned stem) {
    SetClockTime(stem);
    BackupRunThread(nullptr);
    ASSERT_FALSE(BackupBusy());
  }
  static std::vector<std::string> Stems(const std::string& d, const char* pattern) {
    std::vector<std::string> stems;
    for (std::string name : ListNames(d, pattern)) stems.push_back(name.substr(0, name.find('.')));
    return stems;
  }
  std::vector<std::string> LogStepTexts() const {
    std::vector<std::string> texts;
    for (const std::string& t : LogTexts()) {
      if (t.find("LAST DATA") != std::string::npos || t.find("INFO") != std::string::npos) texts.push_back(t);
    }
    return texts;
  }
};

// The snapshot test compares the live database with the target's copy as the
// previous run left it, so it has to run before the step refreshing the copy.
TEST_F(BackupRunsTest, SnapshotsAreTakenBeforeTheCopiesAreRefreshed) {
  Run(kFirstStem);
  const std::vector<std::string> first{"1406016000"};
  EXPECT_EQ(Stems(root + "\\Data\\LAST", "*.db"), first);
  EXPECT_EQ(Stems(root + "\\Data\\LAST", "*.mb"), first);
  EXPECT_EQ(Stems(root + "\\Data\\Log\\LAST", "*.db"), first);
  EXPECT_EQ(Stems(root + "\\Data\\Log\\LAST", "*.mb"), first);
  EXPECT_EQ(ListNames(root + "\\Info\\LAST"), first);
  EXPECT_EQ(LastWriteTime(root + "\\Data\\20140722.db"), TimeAt(10));

  Run(kFirstStem + 300);  // nothing written in between
  EXPECT_EQ(Stems(root + "\\Data\\LAST", "*.db"), first);
  EXPECT_EQ(Stems(root + "\\Data\\Log\\LAST", "*.db"), first);
  EXPECT_EQ(ListNames(root + "\\Info\\LAST"), first);

  WriteEvents(20);
  Run(kFirstStem + 600);
  EXPECT_EQ(Stems(root + "\\Data\\LAST", "*.db"), (std::vector<std::string>{"1406016000", "1406016600"}));
  EXPECT_EQ(ReadFileBytes(root + "\\Data\\LAST\\1406016600.db"), "events 20");
  EXPECT_EQ(Stems(root + "\\Data\\Log\\LAST", "*.db"), first);
  EXPECT_EQ(ListNames(root + "\\Info\\LAST"), first);
  EXPECT_TRUE(LogStepTexts().empty());
}

// Target 1's path runs through a file during the first run, so its tree
// fails and its copies stay behind; afterwards it catches up on its own.
TEST_F(BackupRunsTest, TargetThatMissedARunGetsItsSnapshotWhenTheOtherDoesNot) {
  const std::string blocker = dir / "blocker";
  const std::string root1 = blocker + "\\set1";
  WriteIni(Paths().MainIniPath, "Directory", "Backup_1", root1.c_str());
  WriteFileBytes(blocker, "a file where a directory should be");
  Run(kFirstStem);
  EXPECT_EQ(Stems(root + "\\Data\\LAST", "*.db"), std::vector<std::string>{"1406016000"});
  EXPECT_FALSE(DirExists(root1));

  ASSERT_TRUE(DeleteFileA(blocker.c_str()));
  Run(kFirstStem + 300);
  EXPECT_EQ(Stems(root + "\\Data\\LAST", "*.db"), std::vector<std::string>{"1406016000"});
  EXPECT_EQ(Stems(root1 + "\\Data\\LAST", "*.db"), std::vector<std::string>{"1406016300"});
  EXPECT_EQ(Stems(root1 + "\\Data\\Log\\LAST", "*.mb"), std::vector<std::string>{"1406016300"});
  EXPECT_EQ(ListNames(root1 + "\\Info\\LAST"), std::vector<std::string>{"1406016300"});
}

TEST_F(BackupRunsTest, ManyRunsKeepEveryLastDirectoryAtLastDailyBackupNo) {
  WriteIni(Paths().MainIniPath, "System5", "LastDailyBackupNo", "3");
  std::vector<std::string> expected;
  for (int run = 0; run < 8; ++run) {
    SCOPED_TRACE(run);
    const unsigned stem = kFirstStem + 120 * run;
    WriteLive(100 + run);
    Run(stem);
    expected.push_back(std::to_string(stem));
    if (expected.size() > 3) expected.erase(expected.begin());
    EXPECT_EQ(Stems(root + "\\Data\\LAST", "*.db"), expected);
    EXPECT_EQ(Stems(root + "\\Data\\LAST", "*.mb"), expected);
    EXPECT_EQ(Stems(root + "\\Data\\Log\\LAST", "*.db"), expected);
    EXPECT_EQ(ListNames(root + "\\Info\\LAST"), expected);
  }
  // The limit lowered: a run without changes adds nothing and removes one,
  // the next one finds the limit kept.
  WriteIni(Paths().MainIniPath, "System5", "LastDailyBackupNo", "2");
  Run(kFirstStem + 120 * 8);
  expected.erase(expected.begin());
  EXPECT_EQ(Stems(root + "\\Data\\LAST", "*.db"), expected);
  EXPECT_EQ(ListNames(root + "\\Info\\LAST"), expected);
  Run(kFirstStem + 120 * 9);
  EXPECT_EQ(Stems(root + "\\Data\\LAST", "*.db"), expected);
}

TEST_F(BackupRunsTest, ARunAfterTheClockWasSetBackKeepsTheSnapshotItTook) {
  WriteIni(Paths().MainIniPath, "System5", "LastDailyBackupNo", "3");
  // Three runs on a later date than the one the clock will be set back to.
  std::vector<std::string> later;
  for (int run = 0; run < 3; ++run) {
    WriteLive(100 + run);
    Run(kFirstStem + 120 * run);
    later.push_back(std::to_string(kFirstStem + 120 * run));
  }
  // The clock back a day, the day's database written: the run's stem is
  // the lowest in every LAST directory, and its snapshots are the only
  // copies of the data as it stands now.
  const SYSTEMTIME dayBefore = MakeTime(2014, 7, 21, 8, 0, 0);
  PinLocalNow(&dayBefore);
  WriteLive(200);
  WriteFileAt(work + "\\Data\\20140721.db", "events of the day before", TimeAt(200));
  WriteFileAt(work + "\\Data\\20140721.mb", "events", TimeAt(200));
  const unsigned back = kFirstStem - 86400;
  Run(back);

  const std::vector<std::string> kept = {std::to_string(back), later[1], later[2]};
  EXPECT_EQ(Stems(root + "\\Data\\LAST", "*.db"), kept);
  EXPECT_EQ(Stems(root + "\\Data\\LAST", "*.mb"), kept);
  EXPECT_EQ(Stems(root + "\\Data\\Log\\LAST", "*.db"), kept);
  EXPECT_EQ(ListNames(root + "\\Info\\LAST"), kept);
  EXPECT_EQ(ReadFileBytes(root + "\\Data\\LAST\\" + kept[0] + ".db"), "events of the day before");
}

TEST_F(BackupRunsTest, FirstStartCleanupHappensOncePerRaising) {
  const std::string numbered = root + "\\Data\\05";
  MakeDirs(numbered);
  WriteFileBytes(numbered + "\\19990105.db", "old");
  SetFirstStartCleanup(true);
  Run(kFirstStem);
  EXPECT_FALSE(DirExists(numbered));
  EXPECT_FALSE(FirstStartCleanup());

  MakeDirs(numbered);
  WriteFileBytes(numbered + "\\19990105.db", "old");
  Run(kFirstStem + 60);
  EXPECT_TRUE(FileExists(numbered + "\\19990105.db"));
}

}  // namespace
