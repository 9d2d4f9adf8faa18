// The judge of the live-table scenarios: the page-stamp reader takes no
// torn or damaged copy for a whole version and no table with another
// moment's memo file for a pair, and tvwriter.exe really leaves a file of two
// generations during a pass, one whole version after it, while other
// programs read and write the file, in each of its ways of writing: with the
// last-write time held through a pass as Windows holds it, and a pair with
// its memo file written first.
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/live_writer.h"
#include "tests/support/page_stamp.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kPages = 8;
const std::string kOld = StampedFile(5, kPages);
const std::string kNew = StampedFile(6, kPages);

std::string Pages(const std::string& file, uint32_t first, uint32_t count) {
  return file.substr(first * kStampPageSize, count * kStampPageSize);
}

std::string WithByte(std::string bytes, size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

struct StampCase {
  const char* what;
  std::string bytes;
  StampKind kind;
  std::set<uint32_t> generations;  // of the valid pages
};

const StampCase kCases[] = {
    {"one version", kOld, StampKind::kWhole, {5}},
    {"copied while the first half was rewritten", Pages(kNew, 0, 4) + Pages(kOld, 4, 4), StampKind::kTorn, {5, 6}},
    {"only the last page rewritten", Pages(kOld, 0, 7) + Pages(kNew, 7, 1), StampKind::kTorn, {5, 6}},
    {"only a middle page rewritten", Pages(kOld, 0, 3) + Pages(kNew, 3, 1) + Pages(kOld, 4, 4), StampKind::kTorn,
     {5, 6}},
    {"a page of zeros", Pages(kOld, 0, 3) + std::string(kStampPageSize, '\0') + Pages(kOld, 4, 4),
     StampKind::kDamaged, {5}},
    {"cut short inside a page", kOld.substr(0, kOld.size() - 100), StampKind::kDamaged, {}},
    {"cut short at a page boundary", Pages(kOld, 0, 7), StampKind::kDamaged, {}},
    {"a body byte changed", WithByte(kOld, 2 * kStampPageSize + 1000, 'x'), StampKind::kDamaged, {5}},
    {"two pages swapped", Pages(kOld, 1, 1) + Pages(kOld, 0, 1) + Pages(kOld, 2, 6), StampKind::kDamaged, {5}},
    {"a page of a file of another size", Pages(kOld, 0, 4) + Pages(StampedFile(5, 16), 4, 4), StampKind::kDamaged,
     {5}},
    {"empty", "", StampKind::kDamaged, {}},
};

TEST(PageStamps, OnlyAFileOfOneGenerationInEveryPageReadsWhole) {
  for (const StampCase& c : kCases) {
    const PageStamps stamps = ReadStamps(c.bytes);
    EXPECT_EQ(stamps.kind, c.kind) << c.what << ": " << DescribeStamps(stamps);
    EXPECT_EQ(stamps.generations, c.generations) << c.what;
  }
}

struct PairCase {
  const char* what;
  std::string table;
  std::string memo;
  PairKind kind;
};

const std::string kOldMemo = StampedFile(5, 2);
const std::string kNewMemo = StampedFile(6, 2);

const PairCase kPairCases[] = {
    {"one version the writer completed", kOld, kOldMemo, PairKind::kOneVersion},
    {"the table copied before a pass, the memo after its memo part", kOld, kNewMemo, PairKind::kMixed},
    {"a newer table with an older memo", kNew, kOldMemo, PairKind::kMixed},
    {"one generation the writer never completed in both", StampedFile(7, kPages), StampedFile(7, 2),
     PairKind::kUnrecorded},
    {"a torn table", Pages(kNew, 0, 4) + Pages(kOld, 4, 4), kNewMemo, PairKind::kBroken},
    {"a torn memo", kNew, Pages(kNewMemo, 0, 1) + Pages(kOldMemo, 1, 1), PairKind::kBroken},
    {"the memo missing", kOld, "", PairKind::kBroken},
};

TEST(PageStamps, APairIsOneVersionOnlyWhenBothFilesHoldOneCompletedGeneration) {
  const std::set<uint32_t> recorded = {5, 6};
  for (const PairCase& c : kPairCases) {
    const PairStamps pair = JudgePair(ReadStamps(c.table), ReadStamps(c.memo), recorded);
    EXPECT_EQ(pair.kind, c.kind) << c.what << ": " << DescribePair(pair);
  }
}

struct TvWriter : ::testing::Test {
  TempDir dir;
  std::string file = dir / "20140722.db";
  std::string memo = dir / "20140722.mb";

  static bool EndsByItself(LiveWriter& writer) {
    DWORD code = 1;
    return WaitForSingleObject(writer.process.hProcess, 120000) == WAIT_OBJECT_0 &&
           GetExitCodeProcess(writer.process.hProcess, &code) && code == 0;
  }
};

constexpr WriteMode kWriteModes[] = {WriteMode::kHandle, WriteMode::kClose, WriteMode::kMapping};

TEST_F(TvWriter, CreatesAMissingFileAtTheFirstGenerationAndContinuesFromTheOneItFinds) {
  {
    LiveWriter writer(file, 16, "bursts", "/quiet=0 /passes=3", dir.path);
    ASSERT_TRUE(EndsByItself(writer));
    EXPECT_EQ(writer.Recorded(), (std::set<uint32_t>{1, 2, 3, 4}));
  }
  PageStamps stamps = ReadStampedFile(file);
  EXPECT_EQ(DescribeStamps(stamps), "whole 4");
  EXPECT_EQ(stamps.pages, 16u);

  ASSERT_TRUE(WriteStampedFile(file, 41, 16));
  LiveWriter again(file, 16, "nonstop", "/passes=2", dir.path);
  ASSERT_TRUE(EndsByItself(again));
  EXPECT_EQ(again.Recorded(), (std::set<uint32_t>{41, 42, 43}));
  EXPECT_EQ(DescribeStamps(ReadStampedFile(file)), "whole 43");
}

TEST_F(TvWriter, APassLeavesTwoGenerationsInTheFileWhileOthersReadAndWriteItInEveryWriteMode) {
  for (WriteMode mode : kWriteModes) {
    SCOPED_TRACE(WriteModeName(mode));
    ASSERT_TRUE(WriteStampedFile(file, 1, 256));
    const uint64_t before = LastWriteTime(file) - 3600 * kSecond;
    SetLastWriteTime(file, before);
    LiveWriter writer(file, 256, WriterSetup{"nonstop", mode, "", 0, "/page=1"}, dir.path);
    ASSERT_TRUE(writer.AwaitPasses(1));

    // Shared as a database engine shares its table: others may read and
    // write it, but no one may open it without letting the writer write.
    HANDLE shared = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(shared, INVALID_HANDLE_VALUE) << GetLastError();
    if (shared != INVALID_HANDLE_VALUE) CloseHandle(shared);
    SetLastError(0xdeadbeef);
    HANDLE exclusive = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);

    // The platform's copy taken during a pass holds pages of two passes.
    const std::string copy = dir / "copy.db";
    PageStamps taken;
    for (int attempt = 0; attempt < 50 && taken.kind != StampKind::kTorn; ++attempt) {
      ASSERT_TRUE(CopyFileA(file.c_str(), copy.c_str(), FALSE)) << GetLastError();
      taken = ReadStampedFile(copy);
    }
    EXPECT_EQ(taken.kind, StampKind::kTorn) << DescribeStamps(taken);

    ASSERT_TRUE(writer.Stop());
    const PageStamps left = ReadStampedFile(file);
    EXPECT_EQ(left.kind, StampKind::kWhole) << DescribeStamps(left);
    EXPECT_EQ(left.Generation(), writer.LastRecorded());
    EXPECT_GT(left.Generation(), 1u);
    // However the pages went, the time tells of them once a pass is over.
    EXPECT_GT(LastWriteTime(file), before + 1800 * kSecond);
  }
}

// What Windows shows of a table written in place: the last-write time stands
// while the pages change, so size and time say "still" of a copy that holds
// two versions. The close mode holds it by hand. Through a view the platform
// does not move it either; under Linux a view's write moves it only where it
// meets a page written back since, which the view's first pass does and the
// later ones, a few seconds long, do not.
TEST_F(TvWriter, TheTimeStandsThroughAPassHeldUntilCloseAndThroughAView) {
  for (WriteMode mode : {WriteMode::kClose, WriteMode::kMapping}) {
    SCOPED_TRACE(WriteModeName(mode));
    ASSERT_TRUE(WriteStampedFile(file, 1, 256));
    LiveWriter writer(file, 256, WriterSetup{"nonstop", mode, "", 0, "/page=2"}, dir.path);
    ASSERT_TRUE(writer.AwaitPasses(1));
    const std::string copy = dir / "copy.db";
    bool torn = false;
    bool stood = false;
    for (int attempt = 0; attempt < 400 && !(torn && stood); ++attempt) {
      const uint64_t first = LastWriteTime(file);
      ASSERT_TRUE(CopyFileA(file.c_str(), copy.c_str(), FALSE)) << GetLastError();
      const uint64_t last = LastWriteTime(file);
      const PageStamps taken = ReadStampedFile(copy);
      torn = taken.kind == StampKind::kTorn;
      stood = first == last;
      Sleep(1);
    }
    EXPECT_TRUE(torn && stood) << "no copy of two generations taken while the time stood";
    const uint64_t held = LastWriteTime(file);
    ASSERT_TRUE(writer.AwaitPasses(1));
    EXPECT_GT(LastWriteTime(file), held) << "the end of a pass moves the time";
    ASSERT_TRUE(writer.Stop());
  }
}

TEST_F(TvWriter, APairIsRecordedOnlyWhereBothFilesHoldAGenerationAndContinuesFromTheHigher) {
  {
    // Both missing: created at the first generation, then two passes.
    LiveWriter writer(file, 16, WriterSetup{"bursts", WriteMode::kHandle, memo, 4, "/quiet=0 /passes=2"}, dir.path);
    ASSERT_TRUE(EndsByItself(writer));
    EXPECT_EQ(writer.Recorded(), (std::set<uint32_t>{1, 2, 3}));
  }
  EXPECT_EQ(DescribePair(ReadStampedPair(file, memo, {3})), "one version 3");
  EXPECT_EQ(ReadStampedFile(memo).pages, 4u);

  // A pair left of two moments: the one found is no version of the pair.
  ASSERT_TRUE(WriteStampedFile(file, 7, 16));
  ASSERT_TRUE(WriteStampedFile(memo, 6, 4));
  LiveWriter again(file, 16, WriterSetup{"nonstop", WriteMode::kClose, memo, 4, "/passes=1"}, dir.path);
  ASSERT_TRUE(EndsByItself(again));
  EXPECT_EQ(again.Recorded(), (std::set<uint32_t>{8}));
  EXPECT_EQ(DescribePair(ReadStampedPair(file, memo, again.Recorded())), "one version 8");
}

// A pass is one transaction: the memo file first, then the table. A copy
// that takes the table and then the memo during a pass gets each file whole
// and the pair of two moments, the fault the pair judge exists for.
TEST_F(TvWriter, APairPassWritesTheMemoBeforeTheTable) {
  ASSERT_TRUE(WriteStampedFile(file, 1, 64));
  ASSERT_TRUE(WriteStampedFile(memo, 1, 16));
  LiveWriter writer(file, 64, WriterSetup{"nonstop", WriteMode::kHandle, memo, 16, "/page=2"}, dir.path);
  ASSERT_TRUE(writer.AwaitPasses(1));
  bool mixed = false;
  for (int sample = 0; sample < 200 && !mixed; ++sample) {
    const PageStamps table = ReadStampedFile(file);
    const PageStamps later = ReadStampedFile(memo);
    // Read after the table, the memo is never behind it.
    ASSERT_FALSE(table.generations.empty() || later.generations.empty())
        << "table " << DescribeStamps(table) << ", memo " << DescribeStamps(later);
    ASSERT_GE(*later.generations.begin(), table.Generation())
        << "table " << DescribeStamps(table) << ", memo " << DescribeStamps(later);
    if (table.kind != StampKind::kWhole) continue;
    // The table whole, the memo being written: the memo will be whole at the
    // next generation while the table still holds this one.
    for (const ULONGLONG until = GetTickCount64() + 5000; GetTickCount64() < until && !mixed;) {
      const PairStamps pair = JudgePair(table, ReadStampedFile(memo), writer.Recorded());
      mixed = pair.kind == PairKind::kMixed && pair.memo.Generation() == table.Generation() + 1;
      if (!mixed) Sleep(1);
    }
  }
  EXPECT_TRUE(mixed) << "no memo of the next generation met beside a whole table";
  ASSERT_TRUE(writer.Stop());
  EXPECT_EQ(DescribePair(ReadStampedPair(file, memo, writer.Recorded())),
            "one version " + std::to_string(writer.LastRecorded()));
}

}  // namespace
