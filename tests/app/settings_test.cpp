// LoadSettings against real ini files in a fresh directory.
#include <gtest/gtest.h>

#include "core/settings.h"
#include "tests/support/test_support.h"

namespace {

// Runs LoadSettings on ini files written into a fresh directory and checks the settings it
// publishes. SetUp points the program directory there before a test asks for a path, and publishes
// default Settings so that values loaded by an earlier test cannot satisfy a check. Each test
// writes its keys first, then loads, then reads the result through CurrentSettings; message boxes
// end up in outlets.
struct SettingsTest : ::testing::Test {
  TempDir dir;
  OutletRecorder outlets;
  void SetUp() override {
    SetProgramDir(dir.path);
    PublishSettings(Settings{});
  }
  std::string Ini() const { return Paths().MainIniPath; }
};

TEST_F(SettingsTest, WorkDirLosesOneTrailingBackslashAndIsLowerCased) {
  WriteIni(Ini(), "Directory", "Dir", "C:\\SUITE\\");
  LoadSettings();
  EXPECT_EQ(CurrentSettings()->WorkDir, "c:\\suite");
}

TEST_F(SettingsTest, MissingBackupKeyStoresTheDefaultOnce) {
  WriteIni(Ini(), "Directory", "Dir", "c:\\suite");
  LoadSettings();
  // The slot holds the default in lower case, while the ini keeps the capital B of "Backup".
  EXPECT_EQ(CurrentSettings()->BackupTarget[0], "c:\\suite\\backup");
  EXPECT_EQ(ReadIni(Ini(), "Directory", "Backup"), "c:\\suite\\Backup");
}

// Another program of the suite saves the ini a moment after this process
// read it. A write of ours right after keeps what that program saved, and a
// read right after sees it: no view of the file from the earlier read is
// answered from or written back.
TEST_F(SettingsTest, AWriteRightAfterAnotherProgramSavedTheIniKeepsWhatItSaved) {
  WriteIni(Ini(), "Directory", "Dir", "c:\\suite");
  WriteIni(Ini(), "Directory", "Backup", "c:\\suite\\Backup");
  LoadSettings();
  ASSERT_EQ(CurrentSettings()->WorkDir, "c:\\suite");
  // Replaces the whole file directly rather than through the profile calls, so a view kept from
  // the load above would now be stale.
  WriteFileBytes(Ini(), "[Directory]\r\nDir=c:\\other\r\nBackup=c:\\other\\Backup\r\nReports=c:\\other\\reports\r\n");
  WriteSystem5String("LastBackupTime", "5");
  const std::string text = ReadFileBytes(Ini());
  // Reports exists only in the replaced file, so finding it beside LastBackupTime shows that the
  // write was merged into the new contents.
  EXPECT_NE(text.find("Reports=c:\\other\\reports"), std::string::npos) << text;
  EXPECT_NE(text.find("LastBackupTime=5"), std::string::npos) << text;
  WriteFileBytes(Ini(), "[Directory]\r\nDir=c:\\third\r\nBackup=c:\\third\\Backup\r\n");
  LoadSettings();
  EXPECT_EQ(CurrentSettings()->WorkDir, "c:\\third");
}

struct SlotCase {
  const char* key;
  const char* value;
  int serverClient;
  int slot;
  const char* expected;
};

TEST_F(SettingsTest, SlotRules) {
  // A slot's result depends on its number, on ServerClient and on the trailing backslash. With Dir
  // c:\suite and ServerClient 0, "C:\SUITE\" in slot 0 becomes c:\suite\Backup, but in slot 3
  // c:\suite; without the backslash slot 3 ends up empty. With ServerClient 2 both slots keep
  // c:\suite.
  const SlotCase cases[] = {
      {"Backup", "C:\\SUITE\\", 0, 0, "c:\\suite\\Backup"},
      {"Backup", "C:\\SUITE\\", 2, 0, "c:\\suite"},
      {"Backup_3", "C:\\Suite", 0, 3, ""},
      {"Backup_3", "C:\\Suite\\", 0, 3, "c:\\suite"},
      {"Backup_3", "C:\\Suite", 2, 3, "c:\\suite"},
      {"Backup_4", "D:\\Save\\", 0, 4, "d:\\save"},
  };
  for (const SlotCase& c : cases) {
    // Both files go before each row, or a Backup_3 or ServerClient from the previous row would
    // still count.
    DeleteFileA(Ini().c_str());
    DeleteFileA(Paths().NetIniPath.c_str());
    WriteIni(Ini(), "Directory", "Dir", "c:\\suite");
    WriteIni(Ini(), "Directory", c.key, c.value);
    WriteIni(Paths().NetIniPath, "TvNet", "ServerClient", std::to_string(c.serverClient).c_str());
    LoadSettings();
    EXPECT_EQ(CurrentSettings()->BackupTarget[c.slot], c.expected) << c.key << "=" << c.value;
  }
}

TEST_F(SettingsTest, SlotsAreNeverRenumbered) {
  WriteIni(Ini(), "Directory", "Dir", "c:\\suite");
  WriteIni(Ini(), "Directory", "Backup_2", "e:\\two");
  LoadSettings();
  // The gap stays an empty slot, so a target's index always matches the number in its key.
  EXPECT_EQ(CurrentSettings()->BackupTarget[1], "");
  EXPECT_EQ(CurrentSettings()->BackupTarget[2], "e:\\two");
}

TEST_F(SettingsTest, IntegersFollowTheProfileRules) {
  WriteIni(Ini(), "Directory", "Dir", "c:\\suite");
  WriteIni(Ini(), "System5", "AutoBackupTimeMin", "abc");
  WriteIni(Ini(), "System5", "LastDailyBackupNo", "12days");
  WriteIni(Ini(), "System5", "FreeDiskSpaceErrorMB", "-5");
  LoadSettings();
  auto s = CurrentSettings();
  // Text without leading digits reads as 0, not as the key's default; "12days" stops at the first
  // non-digit and gives 12.
  EXPECT_EQ(s->AutoBackupTimeMin, 0);
  EXPECT_EQ(s->LastDailyBackupNo, 12);
  EXPECT_EQ(s->FreeDiskSpaceErrorMB, -5);
  // These two keys are absent from the ini, so their defaults of 1 apply.
  EXPECT_EQ(s->AutoBackup, 1);
  EXPECT_EQ(s->FreeDiskSpaceError, 1);
}

TEST_F(SettingsTest, EmptyWorkDirWarnsWithTheIniPathAsCaptionAndConfiguresNothing) {
  WriteIni(Ini(), "Directory", "Backup", "d:\\save");
  LoadSettings();
  auto s = CurrentSettings();
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].text, "VUDURODA.V1 working directory is not exist! TvNet.exe");
  EXPECT_EQ(outlets.boxes[0].caption, Ini());
  EXPECT_EQ(outlets.boxes[0].type, static_cast<unsigned>(MB_OK | MB_ICONWARNING | MB_TOPMOST));
  EXPECT_EQ(s->ServerIniPath, "");
  // Slot 0 is empty too, although the ini names d:\save for it.
  for (const auto& slot : s->BackupTarget) EXPECT_EQ(slot, "");
}

TEST_F(SettingsTest, ReaderKeepsItsSnapshotWhileAReloadPublishes) {
  WriteIni(Ini(), "Directory", "Dir", "c:\\one");
  LoadSettings();
  // Holding this pointer keeps the first settings alive and unchanged after the second load
  // publishes its own.
  auto before = CurrentSettings();
  WriteIni(Ini(), "Directory", "Dir", "c:\\two");
  LoadSettings();
  EXPECT_EQ(before->WorkDir, "c:\\one");
  EXPECT_EQ(before->BackupTarget[0], "c:\\one\\backup");
  EXPECT_EQ(CurrentSettings()->WorkDir, "c:\\two");
}

}  // namespace
