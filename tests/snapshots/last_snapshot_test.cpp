// The LAST snapshot steps against real live databases and target copies.
#include <gtest/gtest.h>

#include <ostream>

#include "backup/category.h"
#include "backup/copy.h"
#include "backup/snapshots.h"
#include "core/snapshot_stem.h"
#include "tests/support/engine_fixture.h"

namespace {

// What differs between the day's event database and the month's log database.
struct Kind {
  const char* name;
  void (*step)(BackupRun&);
  const char* liveDir;  // below WorkDir and ROOT
  const char* liveStem; // RunDate 2014-07-22
  const char* nextStem; // the first run of the next day (month): 2014-08-01
  // Row under which the step's outcome is kept, one value per target: StepResultOf(row, 0) reads 1
  // after a good snapshot and 0 after a failed one.
  int row;
  // The [0] in this and the two texts below is the target's index, so the tests compare them only
  // on runs for target 0.
  const char* label;
  const char* okText;
  const char* errorText;
};

const Kind kKinds[] = {
    {"EventDatabase", BackupLastData, "Data", "20140722", "20140801", kRowLastData, "[0] Backup Last Data",
     "TAVRO Start - [0] Backup - LAST DATA (OK)", "TAVRO Start - [0] Backup - LAST DATA (ERROR)"},
    {"LogDatabase", BackupLastLog, "Data\\Log", "201407", "201408", kRowLastLog, "[0] Backup Last Log",
     "TAVRO Start - [0] Backup - LAST DATA LOG (OK)", "TAVRO Start - [0] Backup - LAST DATA LOG (ERROR)"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Kind;
// without it a failure would print the parameter as raw bytes.
void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

struct LastSnapshotTest : EngineTest, ::testing::WithParamInterface<Kind> {
  const Kind& kind = GetParam();

  void SetUp() override {
    EngineTest::SetUp();
    MakeTree(root, run.context.RunDate);
  }
  std::string Live(const char* stem, const char* ext) const {
    return work + "\\" + kind.liveDir + "\\" + stem + "." + ext;
  }
  std::string Copy(const char* stem) const { return root + "\\" + kind.liveDir + "\\" + stem + ".db"; }
  std::string LastDir(const std::string& target) const { return target + "\\" + kind.liveDir + "\\LAST"; }
  std::string LastDir() const { return LastDir(root); }
  // The content carries the seconds, so a test can tell which write a snapshot took:
  // WriteLive("201407", 20) leaves "db at 20" and "mb at 20". With withMb false, an .mb from an
  // earlier call stays as it was.
  void WriteLive(const char* stem, int seconds, bool withMb = true) {
    WriteFileAt(Live(stem, "db"), std::string("db at ") + std::to_string(seconds), TimeAt(seconds));
    if (withMb) WriteFileAt(Live(stem, "mb"), std::string("mb at ") + std::to_string(seconds), TimeAt(seconds));
  }
  // What the category step after the snapshot step does: the target's copy
  // takes the live file with its last-write time.
  void RefreshCopy(const char* stem) { ASSERT_TRUE(CopyFileA(Live(stem, "db").c_str(), Copy(stem).c_str(), FALSE)); }
};

TEST_P(LastSnapshotTest, NoDatabaseForThePeriodLeavesNoTrace) {
  SetStepResultOf(kind.row, 0, 0);
  // Neither 0 nor 1, the values a failed and a good step leave here, so a step that writes either
  // of them is caught.
  run.context.StepResult = 7;
  kind.step(run);
  EXPECT_TRUE(ListNames(LastDir()).empty());
  EXPECT_TRUE(LogTexts().empty());
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_EQ(StepResultOf(kind.row, 0), 0);
  EXPECT_EQ(run.context.StepResult, 7);
}

TEST_P(LastSnapshotTest, FirstRunTakesAPairNamedByTheRunTime) {
  WriteLive(kind.liveStem, 10);
  kind.step(run);
  EXPECT_EQ(ListNames(LastDir()), (std::vector<std::string>{"1406016000.db", "1406016000.mb"}));
  EXPECT_EQ(ReadFileBytes(LastDir() + "\\1406016000.db"), "db at 10");
  EXPECT_EQ(ReadFileBytes(LastDir() + "\\1406016000.mb"), "mb at 10");
  EXPECT_EQ(LastWriteTime(LastDir() + "\\1406016000.db"), TimeAt(10));
  EXPECT_EQ(StepResultOf(kind.row, 0), 1);
  EXPECT_EQ(run.context.StepResult, 1);
  EXPECT_TRUE(LogTexts().empty());
  EXPECT_TRUE(outlets.boxes.empty());
  ASSERT_EQ(outlets.progress.size(), 2u);
  EXPECT_EQ(outlets.progress[0], std::string(kind.label) + " - Check");
  EXPECT_EQ(outlets.progress[1], std::string(kind.label) + " - Copy");
  // The snapshot step leaves the target's copy to the category step.
  EXPECT_FALSE(FileExists(Copy(kind.liveStem)));
}

// Whether a later run takes a snapshot depends on the live .db file alone,
// compared with the target's copy as the previous run left it.
TEST_P(LastSnapshotTest, LaterRunTakesASnapshotOnlyWhenTheDatabaseWasWritten) {
  struct Case {
    const char* what;
    int dbSeconds;  // live .db written at (the copy holds 10)
    int mbSeconds;
    bool snapshot;
  };
  // The copy holds time 10 and only a later live .db counts: 40 is newer, 10 is equal and 5 is
  // older. The second row moves the .mb alone to 50 and still expects nothing.
  const Case cases[] = {
      {"unchanged", 10, 10, false},
      {"only the .mb written", 10, 50, false},
      {"copy touched after the live file", 5, 5, false},
      {"events written", 40, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share the stem 1406016900, so a pair left by an earlier case would be taken for
    // the result of the next.
    for (const std::string& name : ListNames(LastDir())) DeleteFileA((LastDir() + "\\" + name).c_str());
    WriteLive(kind.liveStem, 10);
    RefreshCopy(kind.liveStem);
    // Has to follow RefreshCopy, or the copy would take the new time as well and no case would
    // find the live file newer.
    WriteFileAt(Live(kind.liveStem, "db"), "db later", TimeAt(c.dbSeconds));
    WriteFileAt(Live(kind.liveStem, "mb"), "mb later", TimeAt(c.mbSeconds));
    SetRun(0, kFirstStem + 900, run.context.RunDate);
    kind.step(run);
    if (c.snapshot) {
      EXPECT_EQ(ListNames(LastDir()), (std::vector<std::string>{"1406016900.db", "1406016900.mb"}));
      EXPECT_EQ(ReadFileBytes(LastDir() + "\\1406016900.db"), "db later");
    } else {
      EXPECT_TRUE(ListNames(LastDir()).empty());
    }
  }
  EXPECT_TRUE(LogTexts().empty());
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_P(LastSnapshotTest, SecondRunAfterAWriteAddsAPairWithTheLaterStem) {
  WriteLive(kind.liveStem, 10);
  kind.step(run);
  RefreshCopy(kind.liveStem);
  WriteLive(kind.liveStem, 20);
  SetRun(0, kFirstStem + 300, run.context.RunDate);
  kind.step(run);
  EXPECT_EQ(ListNames(LastDir()), (std::vector<std::string>{"1406016000.db", "1406016000.mb", "1406016300.db",
                                                            "1406016300.mb"}));
  EXPECT_EQ(ReadFileBytes(LastDir() + "\\1406016000.db"), "db at 10");
  EXPECT_EQ(ReadFileBytes(LastDir() + "\\1406016300.db"), "db at 20");
}

// The alert follows a change of outcome: the run at 1406016000 fails and brings a box and an error
// entry, the one at 1406016300 fails again in silence, and the one at 1406016600 succeeds and adds
// a single OK entry without a box.
TEST_P(LastSnapshotTest, MissingMbLeavesALoneDbAndAlertsOnceUntilBothAreBack) {
  WriteLive(kind.liveStem, 10, false);
  kind.step(run);
  EXPECT_EQ(ListNames(LastDir()), std::vector<std::string>{"1406016000.db"});
  EXPECT_EQ(run.context.StepResult, 0);
  EXPECT_EQ(StepResultOf(kind.row, 0), 0);
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Backup - Copy File (2)");
  EXPECT_NE(outlets.boxes[0].text.find(LastDir() + "\\1406016000.mb"), std::string::npos);
  std::vector<std::string> log = LogTexts();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), kind.errorText);

  // Still failing: neither a box nor another entry.
  RefreshCopy(kind.liveStem);
  // The .mb is still absent, yet the .db at 20 is newer than the copy at 10, so the step gets as
  // far as failing again.
  WriteLive(kind.liveStem, 20, false);
  SetRun(0, kFirstStem + 300, run.context.RunDate);
  kind.step(run);
  EXPECT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(LogTexts(), log);
  EXPECT_TRUE(FileExists(LastDir() + "\\1406016300.db"));

  RefreshCopy(kind.liveStem);
  WriteLive(kind.liveStem, 30, true);
  SetRun(0, kFirstStem + 600, run.context.RunDate);
  kind.step(run);
  EXPECT_TRUE(FileExists(LastDir() + "\\1406016600.mb"));
  EXPECT_EQ(StepResultOf(kind.row, 0), 1);
  EXPECT_EQ(outlets.boxes.size(), 1u);
  ASSERT_EQ(LogTexts().size(), log.size() + 1);
  EXPECT_EQ(LogTexts().back(), kind.okText);
}

// The copy is looked up under the stem of the run date, so 20140801 or 201408 has none yet and a
// snapshot is due, although the file's time 5 lies before the 10 of the old copy.
TEST_P(LastSnapshotTest, FirstRunOfANewPeriodSnapshotsTheNewDatabase) {
  WriteLive(kind.liveStem, 10);
  RefreshCopy(kind.liveStem);
  WriteLive(kind.nextStem, 5);  // older than the previous period's copy
  // The first of a month changes the day stem and the month stem together, which lets one date
  // serve both kinds.
  const SYSTEMTIME august = MakeTime(2014, 8, 1, 0, 5, 0);
  MakeTree(root, august);
  SetRun(0, 1406851500, august);
  kind.step(run);
  EXPECT_EQ(ListNames(LastDir()), (std::vector<std::string>{"1406851500.db", "1406851500.mb"}));
  EXPECT_EQ(ReadFileBytes(LastDir() + "\\1406851500.db"), "db at 5");
}

TEST_P(LastSnapshotTest, EachTargetIsComparedWithItsOwnCopy) {
  const std::string root1 = dir / "set1";
  settings.BackupTarget[1] = root1;
  Publish();
  MakeTree(root1, run.context.RunDate);
  WriteLive(kind.liveStem, 10);
  RefreshCopy(kind.liveStem);  // target 0 is up to date, target 1 has no copy
  for (int t = 0; t < 2; ++t) {
    SetRun(t, kFirstStem, run.context.RunDate);
    kind.step(run);
  }
  EXPECT_TRUE(ListNames(LastDir()).empty());
  EXPECT_EQ(ListNames(LastDir(root1)), (std::vector<std::string>{"1406016000.db", "1406016000.mb"}));
}

// A snapshot path beyond the platform's limit fails like any other copy; it
// is never cut down to a shorter name in the same directory.
TEST_P(LastSnapshotTest, SnapshotPathTooLongFailsWithoutTruncating) {
  const std::string lastSuffix = std::string("\\") + kind.liveDir + "\\LAST";
  // 247 characters is the longest directory path CreateDirectoryA accepts by default. For Data the
  // suffix \Data\LAST takes 10 and leaves 237 for the root; for the log \Data\Log\LAST takes 14
  // and leaves 233. A name such as \1406016000.db adds 14 and makes 261, above the 259 that
  // MAX_PATH allows besides the terminator.
  const size_t rootLength = 247 - lastSuffix.size();
  std::string longRoot = dir.path + "\\";
  longRoot += std::string(rootLength - longRoot.size(), 'r');
  ASSERT_EQ((longRoot + lastSuffix).size(), 247u);
  settings.BackupTarget[0] = longRoot;
  Publish();
  MakeDirs(longRoot + lastSuffix);
  ASSERT_TRUE(DirExists(longRoot + lastSuffix));
  WriteLive(kind.liveStem, 10);
  kind.step(run);
  // An empty directory rules out a shortened name too: without its extension the path would be 258
  // characters and fit.
  EXPECT_TRUE(ListNames(longRoot + lastSuffix).empty());
  EXPECT_EQ(StepResultOf(kind.row, 0), 0);
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Backup - Copy File (206)");
  EXPECT_EQ(LogTexts().back(), kind.errorText);
}

// Runs each TEST_P above once per row of kKinds and ends its name in EventDatabase or LogDatabase.
// GoogleTest wants these suffixes unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothDatabases, LastSnapshotTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

TEST_F(EngineTest, BothSnapshotsOfARunShareOneStem) {
  MakeTree(root, run.context.RunDate);
  WriteFileAt(work + "\\Data\\20140722.db", "d", TimeAt(1));
  WriteFileAt(work + "\\Data\\20140722.mb", "d", TimeAt(1));
  WriteFileAt(work + "\\Data\\Log\\201407.db", "l", TimeAt(1));
  WriteFileAt(work + "\\Data\\Log\\201407.mb", "l", TimeAt(1));
  // The stem differs from the one SetUp gave, so the names can only come from this call; both
  // steps then read it from the same run context.
  SetRun(0, 1406019999, run.context.RunDate);
  EXPECT_EQ(SnapshotStem(run.context.RunTime), "1406019999");
  BackupLastData(run);
  BackupLastLog(run);
  const std::vector<std::string> pair{"1406019999.db", "1406019999.mb"};
  EXPECT_EQ(ListNames(root + "\\Data\\LAST"), pair);
  EXPECT_EQ(ListNames(root + "\\Data\\Log\\LAST"), pair);
}

// Shorter times keep fewer digits, as 999999999 gives nine, and 4294967295 checks that the value
// is not read as signed, which would give -1.
TEST(SnapshotStemTest, IsTheRunTimeInDecimalWithoutPadding) {
  const struct {
    uint32_t runTime;
    const char* stem;
  } cases[] = {{1405948800u, "1405948800"}, {999999999u, "999999999"}, {4294967295u, "4294967295"}, {0u, "0"}};
  for (const auto& c : cases) EXPECT_EQ(SnapshotStem(c.runTime), c.stem);
}

}  // namespace
