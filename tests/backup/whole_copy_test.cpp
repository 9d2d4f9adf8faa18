// The fail-safe copy against a source that is written while it is copied,
// and the sweep of temporary copies when several stations share a target.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "backup/category.h"
#include "backup/copy.h"
#include "platform/safe_copy.h"
#include "platform/staging.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/file_holder.h"

namespace {

// A table the way a database engine rewrites it: in place, through a handle
// that lets others read and write, one page after another with no pause (or
// for a while, then no more).
// With holdTime it models Windows: a write through an open handle leaves
// the last-write time as it was until the handle closes.
struct TableWriter {
  TableWriter(const std::string& path, DWORD stopAfterMs, bool holdTime = false) : path(path), holdTime(holdTime) {
    thread = std::thread([this, stopAfterMs] { Write(stopAfterMs); });
    while (passes.load() < 2) Sleep(1);
  }
  ~TableWriter() { Stop(); }
  void Stop() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  void Write(DWORD stopAfterMs) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    const ULONGLONG end = GetTickCount64() + stopAfterMs;
    FILETIME held{};
    if (file != INVALID_HANDLE_VALUE) GetFileTime(file, nullptr, nullptr, &held);
    std::string page(4096, '\0');
    while (!stop && (stopAfterMs == 0 || GetTickCount64() < end)) {
      const char stamp = static_cast<char>('a' + passes.load() % 26);
      page.assign(page.size(), stamp);
      for (int i = 0; i < 16 && file != INVALID_HANDLE_VALUE; ++i) {
        DWORD written = 0;
        SetFilePointer(file, i * 4096, nullptr, FILE_BEGIN);
        WriteFile(file, page.data(), static_cast<DWORD>(page.size()), &written, nullptr);
        if (holdTime) SetFileTime(file, nullptr, nullptr, &held);
      }
      last = std::string(16 * 4096, stamp);
      ++passes;
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    done = true;
  }
  std::string path;
  bool holdTime;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::atomic<int> passes{0};
  std::string last;  // what a pass left, read after the writer ended
};

struct WholeCopyTest : EngineTest {
  std::string source, copy;
  StagingArea staging;
  void SetUp() override {
    EngineTest::SetUp();
    source = work + "\\Data\\20140722.db";
    copy = root + "\\Data\\20140722.db";
    MakeDirs(root + "\\Data");
    WriteFileBytes(source, std::string(16 * 4096, '0'));
  }
  void TearDown() override {
    SetQuietWaitBudget(kQuietWaitBudgetMs);
    SetTimesUntrusted(false);
    ReleaseStaging(staging);
    EngineTest::TearDown();
  }
};

TEST_F(WholeCopyTest, AQuietSourceIsCopiedOnceAndOnlyATableKeptOpenIsReadTwice) {
  struct Case {
    bool longAgo;
    CopyProof proof;
    bool untrustedTimes;  // as on a FAT volume
    unsigned long secondReads;
  };
  const Case cases[] = {
      {true, CopyProof::kByTime, false, 0},    {false, CopyProof::kByTime, false, 0},
      {true, CopyProof::kByContent, false, 1}, {false, CopyProof::kByContent, false, 1},
      {true, CopyProof::kByTime, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.longAgo ? "written long ago" : "written just now") +
                 (c.proof == CopyProof::kByContent ? ", by content" : ", by time") +
                 (c.untrustedTimes ? ", times untrusted" : ""));
    SetTimesUntrusted(c.untrustedTimes);
    WriteFileBytes(source, c.longAgo ? "old table" : "new table");
    if (c.longAgo) Touch(source, 100);
    const unsigned long before = SafeCopyAttempts();
    const unsigned long readsBefore = SafeCopyContentProofs();
    EXPECT_EQ(SafeCopyFile(staging, source.c_str(), copy.c_str(), c.proof), ERROR_SUCCESS);
    EXPECT_EQ(SafeCopyAttempts() - before, 1u) << "a quiet file pays for one copy";
    EXPECT_EQ(SafeCopyContentProofs() - readsBefore, c.secondReads);
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(source));
    EXPECT_EQ(LastWriteTime(copy), LastWriteTime(source));
  }
}

// The platform's rule, not our test machine's: the writer's time stands
// still while its pages change, so only the content tells.
TEST_F(WholeCopyTest, AWriterWhoseTimeMovesOnlyAtCloseIsCaughtByTheSecondRead) {
  SetQuietWaitBudget(1500);
  WriteFileBytes(copy, "the previous good copy");
  {
    TableWriter writer(source, 0, true);
    EXPECT_EQ(SafeCopyFile(staging, source.c_str(), copy.c_str(), CopyProof::kByContent),
              static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(ReadFileBytes(copy), "the previous good copy");
  EXPECT_TRUE(TemporaryCopiesBelow(root).empty());

  StagingArea next;  // a later run, in which the table rests after a burst
  TableWriter burst(source, 600, true);
  EXPECT_EQ(SafeCopyFile(next, source.c_str(), copy.c_str(), CopyProof::kByContent), ERROR_SUCCESS);
  burst.Stop();
  // Taken at the quiet after the burst, or in a pause of the writer between
  // two passes: either way one pass's pages only.
  const std::string taken = ReadFileBytes(copy);
  ASSERT_EQ(taken.size(), 16u * 4096);
  EXPECT_EQ(taken, std::string(taken.size(), taken[0])) << "the copy holds one pass of the table";
  ReleaseStaging(next);
}

TEST_F(WholeCopyTest, ATableAndItsMemoArePublishedTogetherOrNotAtAll) {
  SetQuietWaitBudget(1000);
  const std::string memo = work + "\\Data\\20140722.mb";
  const std::string memoCopy = root + "\\Data\\20140722.mb";
  WriteFileBytes(memo, std::string(16 * 4096, 'm'));
  WriteFileBytes(copy, "previous table");
  WriteFileBytes(memoCopy, "previous memo");
  const std::vector<SetMember> pair = {SetMember{source, copy}, SetMember{memo, memoCopy}};
  SetResult result;
  {
    TableWriter writer(memo, 0, true);  // the memo is written, the table is quiet
    result = SafeCopySet(staging, pair, CopyProof::kByContent);
  }
  EXPECT_EQ(result.code, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(result.sourceRestless);
  EXPECT_EQ(result.member, 1u) << "the report names the file that kept moving";
  EXPECT_EQ(ReadFileBytes(copy), "previous table") << "the quiet table is not published without its memo";
  EXPECT_EQ(ReadFileBytes(memoCopy), "previous memo");
  EXPECT_TRUE(TemporaryCopiesBelow(root).empty());

  // On the run's other targets the restless memo fails at once.
  const unsigned long before = SafeCopyAttempts();
  const std::string other = work + "\\other";
  MakeDirs(other);
  const SetResult again =
      SafeCopySet(staging, {SetMember{source, other + "\\t.db"}, SetMember{memo, other + "\\t.mb"}},
                  CopyProof::kByContent);
  EXPECT_EQ(again.code, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(again.sourceRestless);
  EXPECT_EQ(SafeCopyAttempts(), before) << "no second wait for the same table in one run";

  // In a later run the pair stands still and goes over together.
  StagingArea next;
  EXPECT_EQ(SafeCopySet(next, pair, CopyProof::kByContent).code, ERROR_SUCCESS);
  EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(source));
  EXPECT_EQ(ReadFileBytes(memoCopy), ReadFileBytes(memo));
  ReleaseStaging(next);
}

// A run on the panel's own thread (the copy-back) keeps all its waits
// together within its budget: once it is spent, a source that changes
// during its copy fails after that one copy, without a wait.
TEST_F(WholeCopyTest, ARunsWaitBudgetIsSpentOnceForAllItsCopies) {
  const std::string second = work + "\\Data\\20140722.mb";
  WriteFileBytes(second, std::string(16 * 4096, 'm'));
  StagingArea panelRun;
  panelRun.runWaitBudgetMs = 400;
  TableWriter first(source, 0, true);
  EXPECT_EQ(SafeCopyFile(panelRun, source.c_str(), copy.c_str(), CopyProof::kByContent),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_GE(panelRun.runWaitSpentMs, 400u);
  TableWriter other(second, 0, true);
  const unsigned long before = SafeCopyAttempts();
  EXPECT_EQ(SafeCopyFile(panelRun, second.c_str(), (root + "\\Data\\20140722.mb").c_str(), CopyProof::kByContent),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // One copy at most: a look that finds the source written a moment ago
  // (the writer's own time moves for an instant under Linux before it sets
  // it back) fails the copy before it is made.
  EXPECT_LE(SafeCopyAttempts() - before, 1u) << "the budget was spent: no copy made again, no wait";
  ReleaseStaging(panelRun);
}

TEST_F(WholeCopyTest, APairStandingUnderItsNamesIsKeptWhenAskedToKeepIt) {
  const std::string memo = work + "\\Data\\20140722.mb";
  const std::string snapshot = root + "\\Data\\LAST";
  MakeDirs(snapshot);
  WriteFileBytes(memo, "our memo");
  WriteFileBytes(snapshot + "\\1405987200.db", "their table");
  WriteFileBytes(snapshot + "\\1405987200.mb", "their memo");
  const SetResult result = SafeCopySet(
      staging, {SetMember{source, snapshot + "\\1405987200.db"}, SetMember{memo, snapshot + "\\1405987200.mb"}},
      CopyProof::kByContent, OnExisting::kKeep);
  EXPECT_EQ(result.code, ERROR_SUCCESS);
  EXPECT_TRUE(result.kept);
  EXPECT_EQ(ReadFileBytes(snapshot + "\\1405987200.db"), "their table");
  EXPECT_EQ(ReadFileBytes(snapshot + "\\1405987200.mb"), "their memo");
  EXPECT_TRUE(TemporaryCopiesBelow(root).empty());
}

TEST_F(WholeCopyTest, ASourceNeverQuietIsNotPublishedAndReadsAsHeldByAnotherProgram) {
  SetQuietWaitBudget(1500);
  for (const bool earlierCopy : {true, false}) {
    SCOPED_TRACE(earlierCopy ? "over an earlier copy" : "with no copy yet");
    DeleteFileA(copy.c_str());
    if (earlierCopy) WriteFileBytes(copy, "the previous good copy");
    TableWriter writer(source, 0);
    StagingArea run;  // each case a run of its own: a run fails a restless source at once
    SetLastError(0xdeadbeef);
    EXPECT_EQ(SafeCopyFile(run, source.c_str(), copy.c_str()), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ReleaseStaging(run);
    writer.Stop();
    if (earlierCopy) {
      EXPECT_EQ(ReadFileBytes(copy), "the previous good copy");
    } else {
      EXPECT_FALSE(FileExists(copy)) << "a copy of a table never quiet stands under its name";
    }
    EXPECT_TRUE(TemporaryCopiesBelow(root).empty());
  }
  // Once the table stands still, the next copy takes it.
  EXPECT_EQ(SafeCopyFile(staging, source.c_str(), copy.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(source));
}

TEST_F(WholeCopyTest, ASourceWrittenInABurstIsCopiedWholeAtTheQuietAfterIt) {
  WriteFileBytes(copy, "the previous good copy");
  TableWriter writer(source, 600);
  EXPECT_EQ(SafeCopyFile(staging, source.c_str(), copy.c_str()), ERROR_SUCCESS);
  writer.Stop();
  EXPECT_TRUE(writer.done);
  EXPECT_EQ(ReadFileBytes(copy), writer.last) << "the copy holds the table as the burst left it";
  EXPECT_EQ(LastWriteTime(copy), LastWriteTime(source));
}

TEST_F(WholeCopyTest, ANeverQuietTableFailsItsStepOnceWithTheHeldCodeNamingTheLiveFile) {
  SetQuietWaitBudget(1000);
  PublishTargets({root});
  const std::string memoCopy = root + "\\Data\\20140722.mb";
  WriteFileBytes(work + "\\Data\\20140722.mb", "memo");
  WriteFileBytes(work + "\\Data\\20140721.db", "yesterday");
  WriteFileBytes(copy, "the previous good copy");
  WriteFileBytes(memoCopy, "the previous memo");
  Touch(copy, 1);
  Touch(memoCopy, 1);
  {
    TableWriter writer(source, 0);
    BackupData(run);
    BackupData(run);
  }
  EXPECT_EQ(StepResultOf(kRowData, 0), 0);
  EXPECT_EQ(CountBoxes("TAVRO Start - Backup - Copy File (32)", source), 1)
      << "one box while it keeps failing, naming the table the operator is to look at";
  EXPECT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(LogLinesContaining("TAVRO Start - [0] Backup - DATA (ERROR)"), 1);
  EXPECT_EQ(ReadFileBytes(copy), "the previous good copy");
  EXPECT_EQ(ReadFileBytes(memoCopy), "the previous memo") << "the memo is not published without its table";
  EXPECT_EQ(ReadFileBytes(root + "\\Data\\20140721.db"), "yesterday") << "the rest of the step is copied";

  ReleaseStaging(run.context.staging);  // the run ends; in the next one the table is quiet
  BackupData(run);
  EXPECT_EQ(StepResultOf(kRowData, 0), 1);
  EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(source));
  EXPECT_EQ(ReadFileBytes(memoCopy), "memo");
  EXPECT_EQ(LogLinesContaining("TAVRO Start - [0] Backup - DATA (OK)"), 1);
}

TEST_F(WholeCopyTest, AFileWhereTheDestinationDirectoryBelongsFailsTheStepOnceWithoutACopy) {
  PublishTargets({root});
  WriteFileBytes(work + "\\Data\\20140722.mb", "memo");
  RemoveTree(root + "\\Data");
  WriteFileBytes(root + "\\Data", "a stray file");
  const unsigned long before = SafeCopyAttempts();
  BackupData(run);
  BackupData(run);
  EXPECT_EQ(SafeCopyAttempts(), before) << "nothing copied in vain";
  EXPECT_EQ(StepResultOf(kRowData, 0), 0);
  EXPECT_EQ(CountBoxes("TAVRO Start - Backup - Copy File (267)", root + "\\Data"), 1);
  EXPECT_EQ(outlets.boxes.size(), 1u);
  EXPECT_TRUE(TemporaryCopiesBelow(root).empty());
  EXPECT_FALSE(DirExists(root + "\\.tvstage"));
}

// What a sweep may take of the temporary copies in a staging directory that
// stations share.
TEST_F(WholeCopyTest, ASweepTakesOnlyLeftOversNeverACopyInProgressOfAnyStation) {
  const std::string stage = root + "\\.tvstage";
  MakeDirs(stage);
  WriteFileBytes(work + "\\held.txt", "held");
  FileHolder liveProcess(work + "\\held.txt");  // a live process of this station
  ASSERT_TRUE(liveProcess.held);
  std::string ownInFlight, ownLeftOver;
  ASSERT_TRUE(TemporaryNameFor(root + "\\Data\\mine.db", ownInFlight));
  ASSERT_TRUE(TemporaryNameFor(root + "\\Data\\old.db", ownLeftOver));

  struct Case {
    std::string path;
    bool removed;
  };
  const Case cases[] = {
      {CrashedCopyPath(stage, "a.db"), true},                           // this station, its process gone
      {ownLeftOver, true},                                              // this process, no copy of it running
      {ownInFlight, false},                                             // this process, being written
      {SignedCopyPath(stage, "live.db", StationName(), liveProcess.process.dwProcessId), false},  // a live one of this station
      {ForeignCopyPath(stage, "b.db", "OTHERPC", 60), false},           // another station, a minute old
      {ForeignCopyPath(stage, "c.db", "OTHERPC", 2 * 24 * 3600), true}, // another station, two days old
      {stage + "\\.d.db.tvpart", false},                                // no station in the name, written now
  };
  for (const Case& c : cases) WriteFileBytes(c.path, "part");
  {
    const InFlightCopy writing(ownInFlight);
    SweepStagingFor(root + "\\Data");
  }
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.path), !c.removed) << c.path;
  EXPECT_TRUE(DirExists(stage)) << "a staging directory with copies in it stays";
}

}  // namespace
