// The judge of the live-table scenarios: the page-stamp reader takes no
// torn or damaged copy for a whole version, and tvwriter.exe really leaves
// a file of two generations during a pass, one whole version after it, while
// other programs read and write the file.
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

struct TvWriter : ::testing::Test {
  TempDir dir;
  std::string file = dir / "20140722.db";

  static bool EndsByItself(LiveWriter& writer) {
    DWORD code = 1;
    return WaitForSingleObject(writer.process.hProcess, 120000) == WAIT_OBJECT_0 &&
           GetExitCodeProcess(writer.process.hProcess, &code) && code == 0;
  }
};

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

TEST_F(TvWriter, APassLeavesTwoGenerationsInTheFileWhileOthersReadAndWriteIt) {
  ASSERT_TRUE(WriteStampedFile(file, 1, 256));
  LiveWriter writer(file, 256, "nonstop", "/page=1", dir.path);
  ASSERT_TRUE(writer.AwaitPasses(1));

  // Shared as a database engine shares its table: others may read and write
  // it, but no one may open it without letting the writer write.
  HANDLE shared = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
}

}  // namespace
