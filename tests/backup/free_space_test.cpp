// The free-space test: the 4 GiB rule and the unsigned limit, then real runs
// on a small volume (drive TV_SMALL_DRIVE, a 100 MB tmpfs that scripts/test
// maps into the Wine prefix), including a copy cut short by a full disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "backup/backup_run.h"
#include "backup/copy.h"
#include "core/settings.h"
#include "platform/disk_space.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/small_volume.h"

namespace {

struct FreeSpaceRule : EngineTest {
  void Limit(int check, int mb) {
    Settings s = *CurrentSettings();
    s.BackupTarget[0] = root;
    s.FreeDiskSpaceError = check;
    s.FreeDiskSpaceErrorMB = mb;
    run.settings = PublishSettings(s);
  }
};

TEST_F(FreeSpaceRule, FourGiBPassesAnyLimitAndLessIsComparedUnsigned) {
  struct Case {
    uint64_t bytes;
    int limitMb;
    int passes;
  } cases[] = {
      {4200 * kMiB, 5000, 1},        // 4 GiB or more: whatever the limit
      {4 * kGiB, 4096, 1},
      {4 * kGiB - 1, 4095, 0},       // 4095 MB free, equal to the limit
      {4 * kGiB - 1, 4094, 1},
      {4 * kGiB - 1, 4096, 0},       // a limit of 4096 fails everything below 4 GiB
      {100 * kMiB, 100, 0},
      {101 * kMiB - 1, 100, 0},      // rounded down to 100
      {101 * kMiB, 100, 1},
      {100 * kMiB, -1, 0},           // a negative limit is a huge unsigned one
      {5 * kGiB, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes against " + std::to_string(c.limitMb));
    Limit(1, c.limitMb);
    PinAvailableDiskBytes(&c.bytes);
    EXPECT_EQ(FreeSpaceTest(run, 0), c.passes);
  }
}

TEST_F(FreeSpaceRule, RealVolumeWithMoreThanFourGiBPassesALimitAboveItsFigure) {
  MakeDirs(root);
  uint64_t bytes = 0;
  ASSERT_TRUE(AvailableDiskBytes(root.c_str(), bytes));
  if (bytes < 4 * kGiB) GTEST_SKIP() << "the temporary directory's volume has less than 4 GiB free";
  Limit(1, 5000);
  EXPECT_EQ(FreeSpaceTest(run, 0), 1);
}

TEST_F(FreeSpaceRule, VolumeThatCannotTellItsFreeSpacePasses) {
  Settings s = *CurrentSettings();
  s.BackupTarget[0] = "q:\\nowhere";
  s.FreeDiskSpaceError = 1;
  s.FreeDiskSpaceErrorMB = 100;
  run.settings = PublishSettings(s);
  uint64_t bytes = 0;
  ASSERT_FALSE(AvailableDiskBytes("q:\\nowhere", bytes));
  EXPECT_EQ(FreeSpaceTest(run, 0), 1);
}

// Runs on the small volume. Without it (the machine refused the mount) the
// free figure comes from the seam and the disk-full copy is not tried.
struct SmallDriveTest : EngineTest {
  std::unique_ptr<SmallVolume> volume;
  std::string base;  // this test's directory on the small volume
  bool real = false;
  void SetUp() override {
    EngineTest::SetUp();
    volume = std::make_unique<SmallVolume>("tvtest-", program + "\\small");
    base = volume->base;
    real = volume->real;
    if (!real) {
      std::printf("no small volume (TV_SMALL_DRIVE unset or unusable): free space pinned to 100 MB through the seam\n");
      const uint64_t hundred = 100 * kMiB;
      PinAvailableDiskBytes(&hundred);
    }
  }
  void TearDown() override {
    volume.reset();
    EngineTest::TearDown();
  }
  uint64_t Free() { return volume->Free(); }
};

TEST_F(SmallDriveTest, FullVolumeWarnsOncePerTargetAndRecoversSilently) {
  FillWorkDir();
  ASSERT_EQ(Free(), 100 * kMiB);  // the whole 100 MB volume is free
  const std::string t0 = base + "\\one", t1 = base + "\\two";
  WriteTargets({t0, t1}, 1, 100);

  RunBackupOnce();
  ASSERT_EQ(outlets.boxes.size(), 2u);
  const std::string expected[] = {"[0] Backup - Not Enough Free Disk (100MB/100MB)\r\n\t" + t0,
                                  "[1] Backup - Not Enough Free Disk (100MB/100MB)\r\n\t" + t1};
  for (int i = 0; i < 2; ++i) {
    // The ini gives the path as written; the settings lower-case it.
    std::string text = expected[i];
    CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    std::string shown = outlets.boxes[i].text;
    CharLowerBuffA(shown.data(), static_cast<DWORD>(shown.size()));
    EXPECT_EQ(shown, text);
    EXPECT_EQ(outlets.boxes[i].caption, "TAVRO Start");
    EXPECT_EQ(outlets.boxes[i].type, static_cast<unsigned>(MB_OK | MB_ICONWARNING | MB_TOPMOST));
    EXPECT_EQ(outlets.boxes[i].owner, 0);
  }
  EXPECT_EQ(LogLinesContaining("Backup - Not Enough Free Disk (100MB/100MB)"), 2);
  EXPECT_FALSE(FileExists(t0 + "\\Data\\alarms.db"));  // no step ran
  EXPECT_EQ(ReadIni(Ini(), "System5", "LastBackupTime"), "<missing>");

  const std::string log = BackupLog();
  RunBackupOnce();  // still full: silent
  EXPECT_EQ(outlets.boxes.size(), 2u);
  EXPECT_EQ(BackupLog(), log);

  WriteIni(Ini(), "System5", "FreeDiskSpaceErrorMB", "50");  // room enough now
  RunBackupOnce();
  EXPECT_EQ(outlets.boxes.size(), 2u);
  EXPECT_EQ(BackupLog(), log);  // passing again is not logged
  EXPECT_TRUE(FileExists(t0 + "\\Data\\alarms.db"));
  EXPECT_TRUE(FileExists(t1 + "\\Data\\alarms.db"));
  EXPECT_NE(ReadIni(Ini(), "System5", "LastBackupTime"), "<missing>");
}

TEST_F(SmallDriveTest, SwitchedOffTestMakesNoQueryAndBacksUp) {
  FillWorkDir();
  WriteTargets({base + "\\one"}, 0, 100);
  const unsigned before = DiskSpaceQueries();
  RunBackupOnce();
  EXPECT_EQ(DiskSpaceQueries(), before);
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_TRUE(FileExists(base + "\\one\\Data\\alarms.db"));
}

TEST_F(SmallDriveTest, CopyCutShortByAFullDiskKeepsThePreviousCopyByteForByte) {
  if (!real) GTEST_SKIP() << "no small volume: a full disk cannot be made here";
  const std::string source = work + "\\Data";
  const std::string dest = base + "\\Data";
  MakeDirs(source);
  MakeDirs(dest);
  std::string previous(512 * 1024, '\0');
  for (size_t i = 0; i < previous.size(); ++i) previous[i] = static_cast<char>(i * 7 + 3);
  WriteFileBytes(dest + "\\alarms.db", previous);
  Touch(dest + "\\alarms.db", 100);
  WriteFileBytes(source + "\\alarms.db", std::string(60 * kMiB, 'N'));
  Touch(source + "\\alarms.db", 200);
  // Leave 20 MB: the new copy runs out of room a third of the way through.
  WriteFileBytes(base + "\\filler", std::string(Free() - 20 * kMiB, 'F'));
  const uint64_t freeBefore = Free();
  ASSERT_LT(freeBefore, 21 * kMiB);

  CopyJob& job = run.job;
  job.StepLabel = "[0] Data";
  job.SourceDir = source + "\\";
  job.DestDir = dest;
  EXPECT_EQ(CopyDb(run, true), 0);
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Backup - Copy File (112)");
  EXPECT_NE(outlets.boxes[0].text.find(dest + "\\alarms.db"), std::string::npos);
  EXPECT_TRUE(ReadFileBytes(dest + "\\alarms.db") == previous);
  EXPECT_EQ(LastWriteTime(dest + "\\alarms.db"), kBaseTime + 100 * kSecond);
  EXPECT_EQ(ListNames(dest), std::vector<std::string>{"alarms.db"});  // no partial file left
  EXPECT_EQ(Free(), freeBefore);

  // With room again the next copy completes and is found up to date after.
  DeleteFileA((base + "\\filler").c_str());
  EXPECT_EQ(CopyDb(run, true), 1);
  EXPECT_EQ(ReadFileBytes(dest + "\\alarms.db").size(), 60 * kMiB);
  EXPECT_EQ(LastWriteTime(dest + "\\alarms.db"), LastWriteTime(source + "\\alarms.db"));
}

}  // namespace
