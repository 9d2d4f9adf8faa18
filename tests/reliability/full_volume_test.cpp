// A full target volume: a 100 MB tmpfs that scripts/test mounts and maps as
// drive TV_SMALL_DRIVE of the Wine prefix. The free-space warning comes once
// while the volume stays too full, a copy larger than the room left fails
// without touching the good copy it would replace, and the next run after
// space returns completes. Without the volume the warning is driven through
// the free-space seam and the disk-full copy is skipped (and says so).
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/settings.h"
#include "platform/disk_space.h"
#include "tests/harness/harness.h"
#include "tests/reliability/reliability_fixture.h"
#include "tests/support/small_volume.h"

namespace {

struct FullVolume : ReliabilityTest {
  std::unique_ptr<SmallVolume> volume;
  std::string base;  // this test's directory on the small volume
  bool real = false;

  void SetUp() override {
    ReliabilityTest::SetUp();
    volume = std::make_unique<SmallVolume>("rely-", program + "\\small");
    base = volume->base;
    real = volume->real;
    if (!real) {
      std::printf("no small volume (TV_SMALL_DRIVE unset or unusable): free space through the seam, no disk-full copy\n");
    }
    targets = {Lower(base + "\\set"), program + "\\second"};
    // The seam answers for every volume: then the one target stands alone.
    if (!real) targets.pop_back();
  }
  void TearDown() override {
    ReliabilityTest::TearDown();
    volume.reset();
  }
  uint64_t Free() { return volume->Free(); }
  void FillTo(uint64_t left) { volume->FillTo(left); }
};

TEST_F(FullVolume, WarnsOnceKeepsEveryGoodCopyAndCompletesWhenSpaceReturns) {
  Configure();
  SetSystem5("FreeDiskSpaceError", "1");
  SetSystem5("FreeDiskSpaceErrorMB", "20");
  FillWorkDir();
  Put("Data\\big.db", Fresh("big one", 30 * kMiB));
  Backup();
  ASSERT_EQ(ExpectAllMirrored(), 0);
  ASSERT_TRUE(outlets.boxes.empty());

  // Too full by the limit: one warning, the target left alone, then silence.
  const auto kept = TreeState(targets[0]);
  Put("Data\\big.db", Fresh("big two", 30 * kMiB));
  const uint64_t tenMb = 10 * kMiB;
  if (real) FillTo(tenMb);
  else PinAvailableDiskBytes(&tenMb);
  ++faults;
  for (int run = 0; run < 3; ++run) {
    AdvanceMinutes(5);
    Backup();
  }
  EXPECT_EQ(Boxes("[0] Backup - Not Enough Free Disk"), 1);
  EXPECT_EQ(LogLines("[0] Backup - Not Enough Free Disk"), 1);
  EXPECT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(ExpectKept(targets[0], kept), 0);
  if (real) {
    EXPECT_EQ(ExpectMirror(targets[1]), 0);
  }

  if (real) {
    // Room above the limit but less than the copy needs: the copy fails
    // with the disk full, once; the good copy it would replace stays whole.
    DeleteFileA((base + "\\filler.bin").c_str());
    FillTo(25 * kMiB);
    ++faults;
    const auto keptBig = TreeState(targets[0]);
    for (int run = 0; run < 2; ++run) {
      AdvanceMinutes(5);
      Backup();
    }
    EXPECT_EQ(Boxes("Backup - Copy File (112)"), 1);
    EXPECT_EQ(LogLines("[0] Backup - DATA (ERROR)"), 1);
    EXPECT_TRUE(StateOf(targets[0] + "\\Data\\big.db") == keptBig.at("Data\\big.db"));
    EXPECT_EQ(ExpectNoPartials(targets[0]), 0);
    EXPECT_EQ(ExpectMirror(targets[1]), 0);
  } else {
    std::printf("no small volume: the disk-full copy is not made here\n");
  }

  // Space again: everything catches up, without another warning.
  const size_t boxes = outlets.boxes.size();
  if (real) DeleteFileA((base + "\\filler.bin").c_str());
  else PinAvailableDiskBytes(nullptr);
  AdvanceMinutes(5);
  Backup();
  EXPECT_EQ(outlets.boxes.size(), boxes);
  EXPECT_EQ(ExpectAllMirrored(), 0);
}

}  // namespace
