// Live tables: the suite's main program writes the day's event database and
// the account database in place, page by page, all day, while backups copy
// them. Another process (tools/tvwriter.exe) plays that program on
// page-stamped files, so every copy tells by its pages whether it is one
// version written whole. A copy taken during a pass is no backup at all: a
// table of two versions that a restore would put back as one.
#include <algorithm>
#include <cstdio>

#include "core/snapshot_stem.h"
#include "platform/safe_copy.h"
#include "tests/reliability/program_fixture.h"
#include "tests/support/live_writer.h"
#include "tests/support/page_stamp.h"

namespace {

// The day's event database: 4 MB, written a page a millisecond, so a pass
// lasts well over a second, far longer than a copy of it. Its memo file and
// the account table are smaller and written more slowly, for passes as long.
constexpr uint32_t kDayPages = 1024;
constexpr uint32_t kSmallPages = 256;
const std::string kDaySwitches = "/page=1";
const std::string kSmallSwitches = "/page=5";
// Between two bursts the tables rest long enough for a copy that waits for a
// quiet moment to find one.
const std::string kQuiet = "/quiet=3000";
constexpr int kBurstRuns = 4;

// A copy of a live table: there, and one whole generation that the writer
// completed. Adds to the scenario's figures.
void ExpectWholeCopy(ReliabilityTest& t, const std::string& copy, const LiveWriter& writer) {
  ++t.checked;
  if (!FileExists(copy)) {
    ++t.lost;
    ADD_FAILURE() << "no copy at " << copy;
    return;
  }
  const PageStamps stamps = ReadStampedFile(copy);
  if (stamps.kind == StampKind::kWhole && writer.Recorded().count(stamps.Generation())) return;
  ++t.torn;
  ADD_FAILURE() << copy << " is no version written whole: " << DescribeStamps(stamps);
}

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
  std::string Target(const std::string& relative) const { return targets[0] + "\\" + relative; }
};

TEST_F(LiveTables, BurstsOfWritesLeaveOneWholeVersionInEveryCopy) {
  const std::string dayDb = work + "\\" + DayDb("db");
  const std::string dayMb = work + "\\" + DayDb("mb");
  const std::string account = work + "\\Info\\account.db";
  ASSERT_TRUE(WriteStampedFile(dayDb, 1, kDayPages));
  ASSERT_TRUE(WriteStampedFile(dayMb, 1, kSmallPages));
  ASSERT_TRUE(WriteStampedFile(account, 1, kSmallPages));
  LiveWriter dbWriter(dayDb, kDayPages, "bursts", kQuiet + " " + kDaySwitches, control);
  LiveWriter mbWriter(dayMb, kSmallPages, "bursts", kQuiet + " " + kSmallSwitches, control);
  LiveWriter accountWriter(account, kSmallPages, "bursts", kQuiet + " " + kSmallSwitches, control);
  LiveWriter* const writers[] = {&dbWriter, &mbWriter, &accountWriter};

  for (int run = 0; run < kBurstRuns; ++run) {
    // Every table written since the last run, so every copy is due; then the
    // run starts while one of them is in the middle of a pass.
    for (LiveWriter* w : writers) ASSERT_TRUE(w->AwaitPasses(1)) << w->path;
    ClockToRealTime();
    LiveWriter& caught = run % 2 == 0 ? dbWriter : accountWriter;
    ASSERT_TRUE(caught.AwaitPassUnderWay()) << caught.path;
    ++faults;
    Backup();

    const std::string stem = RunStem();
    const std::string day = DayStem(now);
    ExpectWholeCopy(*this, Target(DayDb("db")), dbWriter);
    ExpectWholeCopy(*this, Target(DayDb("mb")), mbWriter);
    ExpectWholeCopy(*this, Target("Data\\LAST\\" + stem + ".db"), dbWriter);
    ExpectWholeCopy(*this, Target("Data\\LAST\\" + stem + ".mb"), mbWriter);
    ExpectWholeCopy(*this, Target("Info\\account.db"), accountWriter);
    ExpectWholeCopy(*this, Target("Info\\" + day + "\\account.db"), accountWriter);
    ExpectWholeCopy(*this, Target("Info\\LAST\\" + stem + "\\account.db"), accountWriter);
  }
  for (LiveWriter* w : writers) EXPECT_TRUE(w->Stop()) << w->path;
  std::printf("generations written: %u of the day's table, %u of its memo file, %u of the accounts\n",
              dbWriter.LastRecorded(), mbWriter.LastRecorded(), accountWriter.LastRecorded());
  // Every earlier snapshot too, and every other file of the target.
  EXPECT_EQ(ExpectNoPartials(targets[0]), 0);
  EXPECT_TRUE(outlets.boxes.empty());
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
  // One report for each copy the live table was refused (the mirror and the
  // snapshot), in the first run only: the steps alert once.
  std::vector<std::string> named;
  for (const MessageBoxInfo& box : boxes) {
    EXPECT_EQ(box.caption, "TAVRO Start - Backup - Copy File (32)") << box.text;
    named.push_back(Lower(box.text));
  }
  EXPECT_EQ(named.size(), 2u);
  auto naming = [&](const std::string& piece) {
    return std::count_if(named.begin(), named.end(), [&](const std::string& t) { return t.find(piece) != std::string::npos; });
  };
  EXPECT_EQ(naming(Lower(copy)), 1);
  EXPECT_EQ(naming(Lower(snapshots) + "\\"), 1);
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
