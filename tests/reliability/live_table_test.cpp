// Live tables: the suite's main program writes the day's event database,
// the month's log database and the account tables in place, page by page,
// all day, while backups copy them. Another process (tools/tvwriter.exe)
// plays that program on page-stamped files, so every copy tells by its pages
// whether it is one version written whole, and every table with its memo
// file (or index) whether the two are of one moment. A copy taken during a
// pass is no backup at all: a table of two versions that a restore would put
// back as one; so is a table beside another moment's memo.
//
// The writer writes as the platform the suite ships for lets a reader see
// it: with the last-write time moving on every write (as on the Linux file
// systems the tests run on), held until the pass ends (as Windows sets it
// when the writing handle is closed) and through a file mapping (whose writes
// do not move it); so a copy may trust no file time of a live table.
#include <cstdio>

#include "core/snapshot_stem.h"
#include "platform/paths.h"
#include "platform/safe_copy.h"
#include "tests/reliability/program_fixture.h"
#include "tests/support/live_writer.h"
#include "tests/support/page_stamp.h"

namespace {

// The day's event database: 2 MB, written a page each 2 ms, so a pass lasts
// over a second, far longer than a copy of it; its memo file, half its size,
// is written first, for long enough that a run started as it begins meets
// it. The month's and the account tables are smaller and written more
// slowly, for passes of a similar length.
constexpr uint32_t kDayPages = 512;
constexpr uint32_t kDayMemoPages = 256;
constexpr uint32_t kSmallPages = 128;
constexpr uint32_t kSmallMemoPages = 64;
const std::string kDaySwitches = "/page=2";
const std::string kSmallSwitches = "/page=6";
// Between two bursts the tables rest long enough for a copy that waits for a
// quiet moment to find one.
const std::string kQuiet = "/quiet=3000";
constexpr int kBurstRuns = 4;

// A copy of a live table with its memo file or index: both there, both
// whole, of one generation, one the writer completed in both. A pair of two
// moments counts as a torn copy: as a version it never stood. Adds to the
// scenario's figures.
void ExpectOnePair(ReliabilityTest& t, const std::string& table, const std::string& memo, LiveWriter& writer) {
  t.checked += 2;
  bool there = true;
  for (const std::string& path : {table, memo}) {
    if (FileExists(path)) continue;
    ++t.lost;
    there = false;
    ADD_FAILURE() << "no copy at " << path;
  }
  if (!there) return;
  PairStamps pair = ReadStampedPair(table, memo, writer.Recorded());
  // Both whole at the generation of a pass that has just ended: its record
  // line comes right after its last page.
  if (pair.kind == PairKind::kUnrecorded && writer.AwaitRecorded(pair.table.Generation()))
    pair = JudgePair(pair.table, pair.memo, writer.Recorded());
  if (pair.kind == PairKind::kOneVersion) return;
  ++t.torn;
  ADD_FAILURE() << table << " with its " << NameOf(memo) << " is no version written whole: " << DescribePair(pair);
}

// The quiet wait as the scenario sets it, put back at its end.
struct QuietWaitBudget {
  explicit QuietWaitBudget(unsigned milliseconds) { SetQuietWaitBudget(milliseconds); }
  ~QuietWaitBudget() { SetQuietWaitBudget(kQuietWaitBudgetMs); }
};

struct LiveTables : ReliabilityTest {
  std::string control;  // the writers' record and stop files, outside the WorkDir
  std::string lastStem;

  void SetUp() override {
    ReliabilityTest::SetUp();
    targets = {program + "\\backup"};
    control = program + "\\writers";
    // The writers' tables carry the real time as their last-write time;
    // the run's clock follows it, so "quiet for a while" means the same to
    // both.
    ClockToRealTime();
    Configure();
    FillWorkDir();
  }

  // The panel's clock on the real time, in a later second than the last
  // run's, so each run takes a stem of its own.
  void ClockToRealTime() {
    for (;;) {
      SYSTEMTIME real;
      GetLocalTime(&real);
      SetNow(real);
      if (RunStem() != lastStem) break;
      Sleep(50);
    }
    lastStem = RunStem();
  }
  std::string Target(const std::string& relative, size_t i = 0) const { return targets[i] + "\\" + relative; }

  // The stems of the LAST pairs below a target's directory.
  static std::vector<std::string> Stems(const std::string& dir) {
    std::vector<std::string> stems;
    for (const std::string& name : ListNames(dir, "*.db")) stems.push_back(name.substr(0, name.size() - 3));
    return stems;
  }
};

// ---- Bursts: every writer mode ---------------------------------------------
struct LiveTablesInBursts : LiveTables, ::testing::WithParamInterface<WriteMode> {
  // The copies every run replaces: the mirrored day's and month's pairs, and
  // account.db with account.px in the latest and the day's Info copies.
  void ExpectMirroredPairs(LiveWriter& day, LiveWriter& month, LiveWriter& accounts) {
    ExpectOnePair(*this, Target(DayDb("db")), Target(DayDb("mb")), day);
    ExpectOnePair(*this, Target(MonthDb("db")), Target(MonthDb("mb")), month);
    for (const std::string& d : {std::string("Info"), "Info\\" + DayStem(now)})
      ExpectOnePair(*this, Target(d + "\\account.db"), Target(d + "\\account.px"), accounts);
  }
  // Every snapshot pair, one per run: under every stem the LAST pairs of the
  // day's and the month's database and the Info snapshot's account pair.
  void ExpectSnapshotPairs(LiveWriter& day, LiveWriter& month, LiveWriter& accounts, size_t runs) {
    const std::vector<std::string> dayStems = Stems(Target("Data\\LAST"));
    const std::vector<std::string> monthStems = Stems(Target("Data\\Log\\LAST"));
    const std::vector<std::string> infoStems = ListNames(Target("Info\\LAST"));
    EXPECT_EQ(dayStems.size(), runs);
    EXPECT_EQ(monthStems.size(), runs);
    EXPECT_EQ(infoStems.size(), runs);
    for (const std::string& stem : dayStems)
      ExpectOnePair(*this, Target("Data\\LAST\\" + stem + ".db"), Target("Data\\LAST\\" + stem + ".mb"), day);
    for (const std::string& stem : monthStems)
      ExpectOnePair(*this, Target("Data\\Log\\LAST\\" + stem + ".db"), Target("Data\\Log\\LAST\\" + stem + ".mb"),
                    month);
    for (const std::string& stem : infoStems)
      ExpectOnePair(*this, Target("Info\\LAST\\" + stem + "\\account.db"),
                    Target("Info\\LAST\\" + stem + "\\account.px"), accounts);
  }
};

TEST_P(LiveTablesInBursts, LeaveEveryCopyOneWrittenVersionAndEveryPairOneMoment) {
  const WriteMode mode = GetParam();
  struct Live {
    std::string table, memo;
    uint32_t pages, memoPages;
    const std::string& switches;
  };
  const Live day{work + "\\" + DayDb("db"), work + "\\" + DayDb("mb"), kDayPages, kDayMemoPages, kDaySwitches};
  const Live month{work + "\\" + MonthDb("db"), work + "\\" + MonthDb("mb"), kSmallPages, kSmallMemoPages,
                   kSmallSwitches};
  const Live accounts{work + "\\Info\\account.db", work + "\\Info\\account.px", kSmallPages, kSmallMemoPages,
                      kSmallSwitches};
  for (const Live* l : {&day, &month, &accounts}) {
    ASSERT_TRUE(WriteStampedFile(l->table, 1, l->pages));
    ASSERT_TRUE(WriteStampedFile(l->memo, 1, l->memoPages));
  }
  auto start = [&](const Live& l) {
    return WriterSetup{"bursts", mode, l.memo, l.memoPages, kQuiet + " " + l.switches};
  };
  LiveWriter dayWriter(day.table, day.pages, start(day), control);
  LiveWriter monthWriter(month.table, month.pages, start(month), control);
  LiveWriter accountWriter(accounts.table, accounts.pages, start(accounts), control);
  LiveWriter* const writers[] = {&dayWriter, &monthWriter, &accountWriter};

  for (int run = 0; run < kBurstRuns; ++run) {
    // Every table written since the last run, so every copy and snapshot is
    // due; then the run starts while one pair is in the middle of a pass, its
    // memo file being written and its table not yet.
    for (LiveWriter* w : writers) ASSERT_TRUE(w->AwaitPasses(1)) << w->path;
    ClockToRealTime();
    LiveWriter& caught = *writers[run % 3];
    ASSERT_TRUE(caught.AwaitPassUnderWay()) << caught.path;
    ++faults;
    Backup();

    ExpectMirroredPairs(dayWriter, monthWriter, accountWriter);
  }
  // One snapshot of each pair per run, each one moment.
  ExpectSnapshotPairs(dayWriter, monthWriter, accountWriter, kBurstRuns);
  for (LiveWriter* w : writers) EXPECT_TRUE(w->Stop()) << w->path;
  std::printf("%s writers: generations written: %u of the day's pair, %u of the month's, %u of the accounts'\n",
              WriteModeName(mode), dayWriter.LastRecorded(), monthWriter.LastRecorded(), accountWriter.LastRecorded());
  // Every other file of the target too.
  EXPECT_EQ(ExpectNoPartials(targets[0]), 0);
  EXPECT_TRUE(outlets.boxes.empty()) << outlets.boxes.front().caption << ": " << outlets.boxes.front().text;
}

INSTANTIATE_TEST_SUITE_P(Writers, LiveTablesInBursts,
                         ::testing::Values(WriteMode::kHandle, WriteMode::kClose, WriteMode::kMapping),
                         [](const ::testing::TestParamInfo<WriteMode>& info) { return WriteModeName(info.param); });

// ---- Without a pause --------------------------------------------------------
// The day's pair written without a pause, its time held through each pass as
// Windows holds it: no copy of it is ever proven whole. Two targets: the
// source is told once per step, by the step's own rules, and the second
// target fails at once instead of waiting again.
TEST_F(LiveTables, ANonstopPairKeepsThePreviousCopiesAndIsReportedOncePerStepNamingTheSource) {
  targets.push_back(program + "\\second");
  Configure();
  const QuietWaitBudget budget(1500);
  const std::string dayDb = work + "\\" + DayDb("db");
  const std::string dayMb = work + "\\" + DayDb("mb");
  ASSERT_TRUE(WriteStampedFile(dayDb, 1, kDayPages));
  ASSERT_TRUE(WriteStampedFile(dayMb, 1, kDayMemoPages));
  // Quiet for the first run: every copy made.
  Backup();
  const std::set<uint32_t> first = {1};
  for (size_t i = 0; i < targets.size(); ++i) {
    ASSERT_EQ(DescribePair(ReadStampedPair(Target(DayDb("db"), i), Target(DayDb("mb"), i), first)), "one version 1");
  }
  ASSERT_TRUE(outlets.boxes.empty()) << outlets.boxes.front().caption << ": " << outlets.boxes.front().text;
  std::vector<std::map<std::string, FileState>> before;
  for (const std::string& t : targets) before.push_back(TreeState(t));
  const std::string logBefore = BackupLog();

  uint32_t last = 0;
  {
    LiveWriter writer(dayDb, kDayPages, WriterSetup{"nonstop", WriteMode::kClose, dayMb, kDayMemoPages, kDaySwitches},
                      control);
    ASSERT_TRUE(writer.AwaitPasses(1));
    for (int run = 0; run < 2; ++run) {
      ClockToRealTime();
      Backup();
      ++faults;
      // The copies of before stand as they were, the day's pair among them;
      // nothing under a real name is of two versions.
      for (size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(ExpectKept(targets[i], before[i]), 0) << "run " << run;
        EXPECT_EQ(ExpectNoPartials(targets[i]), 0) << "run " << run;
        EXPECT_FALSE(FileExists(Target("Data\\LAST\\" + RunStem() + ".db", i))) << "run " << run;
      }
    }
    ASSERT_TRUE(writer.Stop());
    last = writer.LastRecorded();
  }
  // One report per step that copies the pair (the LAST snapshot and the
  // mirror) and target, by the step's alert rule, in the first run only,
  // naming the live file the operator must look at, held by another program
  // (32): not one per run. The second target fails at once, without a wait.
  int reports = 0;
  const std::string source = Lower(work + "\\" + DayDb(""));  // the pair's path up to its extension
  for (const RecordedBox& box : outlets.boxes) {
    ++reports;
    EXPECT_NE(box.caption.find("(32)"), std::string::npos) << box.caption << ": " << box.text;
    EXPECT_NE(Lower(box.text).find(source), std::string::npos) << box.caption << ": " << box.text;
  }
  EXPECT_EQ(reports, 4);
  const std::string log = BackupLog().substr(logBefore.size());
  for (int t = 0; t < 2; ++t) {
    const std::string tag = "TAVRO Start - [" + std::to_string(t) + "] Backup - ";
    EXPECT_EQ(CountLinesContaining(log, tag + "DATA (ERROR)"), 1) << log;
    EXPECT_EQ(CountLinesContaining(log, tag + "LAST DATA (ERROR)"), 1) << log;
  }

  // Quiet again: the next run copies the last version of the pair whole into
  // both targets, and every step says so once.
  ClockToRealTime();
  Backup();
  const std::set<uint32_t> written = {last};
  const std::string version = "one version " + std::to_string(last);
  for (size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(DescribePair(ReadStampedPair(Target(DayDb("db"), i), Target(DayDb("mb"), i), written)), version);
    EXPECT_EQ(DescribePair(ReadStampedPair(Target("Data\\LAST\\" + RunStem() + ".db", i),
                                           Target("Data\\LAST\\" + RunStem() + ".mb", i), written)),
              version);
    EXPECT_EQ(ExpectNoPartials(targets[i]), 0);
  }
  const std::string after = BackupLog().substr(logBefore.size());
  for (int t = 0; t < 2; ++t) {
    const std::string tag = "TAVRO Start - [" + std::to_string(t) + "] Backup - ";
    EXPECT_EQ(CountLinesContaining(after, tag + "DATA (OK)"), 1) << after;
    EXPECT_EQ(CountLinesContaining(after, tag + "LAST DATA (OK)"), 1) << after;
  }
  EXPECT_EQ(outlets.boxes.size(), 4u);
}

TEST_F(LiveTables, EachQuietFileIsCopiedInOneAttempt) {
  targets.push_back(program + "\\second");
  Configure();
  for (int round = 0; round < 2; ++round) {
    std::vector<std::map<std::string, FileState>> before;
    for (const std::string& t : targets) before.push_back(TreeState(t));
    const unsigned long attempts = SafeCopyAttempts();
    ClockToRealTime();
    Backup();
    // Every file a run copies is new or changed in its target: the copies
    // the run made.
    unsigned long copies = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
      for (const auto& [rel, state] : TreeState(targets[i])) {
        const auto earlier = before[i].find(rel);
        if (earlier == before[i].end() || !(earlier->second == state)) ++copies;
      }
    }
    EXPECT_GT(copies, 0ul);
    EXPECT_EQ(SafeCopyAttempts() - attempts, copies) << "round " << round;
    EXPECT_EQ(ExpectAllMirrored(), 0);
    ChangeEverything();
  }
  EXPECT_TRUE(outlets.boxes.empty());
}

// The real program backing up while the day's event database is written
// without a pause: no copy of it is ever quiet.
struct DesktopLiveTable : DesktopProgramTest {};

TEST_F(DesktopLiveTable, ANonstopWriterKeepsThePreviousCopyIsReportedOnceAndIsCopiedWhenItStops) {
  ASSERT_TRUE(Install());
  SYSTEMTIME today;
  GetLocalTime(&today);
  const std::string day = DayStem(today);
  const std::string live = work + "\\Data\\" + day + ".db";
  const std::string copy = targets[0] + "\\Data\\" + day + ".db";
  const std::string snapshots = targets[0] + "\\Data\\LAST";
  // Written a minute ago and quiet since: the first run copies it at once.
  ASSERT_TRUE(WriteStampedFile(live, 1, kDayPages));
  FILETIME real;
  GetSystemTimeAsFileTime(&real);
  SetLastWriteTime(live, ((uint64_t(real.dwHighDateTime) << 32) | real.dwLowDateTime) - 60 * kSecond);
  for (const auto& [rel, state] : TreeState(work)) Remember(state.bytes);

  ASSERT_TRUE(Start());
  ASSERT_NE(StartBackup(), nullptr);
  ASSERT_TRUE(WaitForRunEnd());
  ++runs;
  ASSERT_EQ(DescribeStamps(ReadStampedFile(copy)), "whole 1");
  ASSERT_TRUE(boxes.empty());
  const std::map<std::string, FileState> before = TreeState(targets[0]);

  uint32_t last = 0;
  {
    LiveWriter writer(live, kDayPages, "nonstop", kDaySwitches, program + "\\writers");
    ASSERT_TRUE(writer.AwaitPasses(1));
    for (int run = 0; run < 2; ++run) {
      ASSERT_NE(StartBackup(), nullptr);
      ASSERT_TRUE(WaitForRunEnd());
      ++runs;
      ++faults;
      // The copies of before stand as they were, the table's among them;
      // nothing under a real name is of two versions.
      EXPECT_EQ(ExpectKept(targets[0], before), 0) << "run " << run;
      EXPECT_EQ(ExpectNoPartials(targets[0]), 0) << "run " << run;
    }
    ASSERT_TRUE(writer.Stop());
    last = writer.LastRecorded();
  }
  // One report for each step the live table failed (the snapshot and the
  // mirror), in the first run only: the steps alert once. Each names the
  // live file, which the operator must look at, held by another program.
  for (const MessageBoxInfo& box : boxes) {
    EXPECT_NE(box.caption.find("(32)"), std::string::npos) << box.caption << ": " << box.text;
    EXPECT_NE(Lower(box.text).find(Lower(live)), std::string::npos) << box.caption << ": " << box.text;
  }
  EXPECT_EQ(boxes.size(), 2u);
  const std::string log = ReadFileBytes(inst.programs + "\\backup.log");
  EXPECT_EQ(CountLinesContaining(log, "TAVRO Start - [0] Backup - DATA (ERROR)"), 1);
  EXPECT_EQ(CountLinesContaining(log, "TAVRO Start - [0] Backup - LAST DATA (ERROR)"), 1);

  // Quiet again: the next run copies the last version whole, and both steps
  // say so.
  ASSERT_NE(StartBackup(), nullptr);
  ASSERT_TRUE(WaitForRunEnd());
  ++runs;
  EXPECT_EQ(DescribeStamps(ReadStampedFile(copy)), "whole " + std::to_string(last));
  EXPECT_TRUE(ReadFileBytes(copy) == ReadFileBytes(live));
  const std::string stem = LastBackupTime();
  EXPECT_EQ(DescribeStamps(ReadStampedFile(snapshots + "\\" + stem + ".db")), "whole " + std::to_string(last));
  const std::string after = ReadFileBytes(inst.programs + "\\backup.log");
  EXPECT_EQ(CountLinesContaining(after, "TAVRO Start - [0] Backup - DATA (OK)"), 1);
  EXPECT_EQ(CountLinesContaining(after, "TAVRO Start - [0] Backup - LAST DATA (OK)"), 1);
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(ExpectNoPartials(targets[0]), 0);
}

}  // namespace
