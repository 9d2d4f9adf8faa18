// The real program ticking beside another program that saves "vuduroda.ini"
// in place, thousands of times: the tick's "VudurOdAActive" write never
// lands in a half-written file, and a real absence of the key is still
// written within a second.
#include <cstdio>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/reliability/reliability_fixture.h"

namespace {

constexpr DWORD kSaverBound = 600000;  // bounds on waiting, never measured times
constexpr int kSaves = 3000;
// How long the program waits for the ini to stand still before it writes
// into it, and something longer.
constexpr unsigned long kProgramSteadyMs = 250;
constexpr DWORD kStillMs = 500;

struct DesktopIniSaver : ReliabilityTest {
  Installation inst;
  Process tvstart;

  void SetUp() override {
    ReliabilityTest::SetUp();
    EndEverything();
  }
  void TearDown() override {
    EndEverything();
    ReliabilityTest::TearDown();
  }

  // The configuration as a suite program saves it: the directories first,
  // the switches with "VudurOdAActive" last, so a file cut at its middle
  // lacks the key.
  std::string Configuration(bool withKey) const {
    const std::string zone = ReadIni(inst.mainIni, "System5", "Time.Zone", "0");
    std::string text = "[Directory]\r\nDir=" + work + "\r\nBackup=" + targets[0] +
                       "\r\nBackup_1=\r\nBackup_2=\r\nReports=" + work + "\\reports\r\n";
    text += "[System5]\r\nAutoBackup=0\r\nFreeDiskSpaceError=0\r\nTime.Zone=" + zone + "\r\n";
    if (withKey) text += "VudurOdAActive=0\r\n";
    return text;
  }

  // The in-place saver on the main ini, reporting into saver.txt.
  Process StartSaver() const {
    char arguments[1024];
    std::snprintf(arguments, sizeof arguments, "\"%s\" %d 3 5 \"%s\" %lu", inst.mainIni.c_str(), kSaves,
                  SaverResult().c_str(), kProgramSteadyMs);
    return StartProcess(ToolPath("tvinisave.exe"), arguments, program);
  }
  std::string SaverResult() const { return program + "\\saver.txt"; }

  // What the saver reported once it ended; damaged counts only the saves the
  // guard answers for. A save the machine held up half-written for the
  // program's whole steady time looks like a whole file to any writer that
  // waits for stillness, so the stalled ones are left out. False when the
  // report cannot be read.
  struct SaverReport {
    int saves = 0;
    int damaged = -1;
    std::string text;
  };
  bool ReadSaverReport(SaverReport* r) {
    r->text = ReadFileBytes(SaverResult());
    int stalled = 0, damagedStalled = 0;
    if (std::sscanf(r->text.c_str(), "cycles=%d damaged=%d stalled=%d damagedStalled=%d", &r->saves, &r->damaged,
                    &stalled, &damagedStalled) != 4)
      return false;
    r->damaged -= damagedStalled;
    faults += r->saves;
    checked += r->saves;
    lost += r->damaged;
    return true;
  }

  // Puts the configuration in place once the program's own start-up writes
  // (the time zone, the default backup slot, the tick's first mark) are
  // over: a profile write rereads and rewrites the whole file, so one that
  // was under way when the file was replaced would put the file it read
  // back, and the saver would then save that version all along.
  void PutConfiguration() const {
    const std::string whole = Configuration(true);
    for (int attempt = 0; attempt < 10; ++attempt) {
      WriteFileBytes(inst.mainIni, whole);
      Sleep(kStillMs);
      if (ReadFileBytes(inst.mainIni) == whole) return;
    }
    ADD_FAILURE() << "the configuration never stood in the ini:\n" << ReadFileBytes(inst.mainIni);
  }
};

TEST_F(DesktopIniSaver, AnIniSavedInPlaceBesideTheTickNeverLosesAKey) {
  const std::string root = Lower(program + "\\site");
  inst = MakeInstallation(root);
  ASSERT_EQ(inst.error, "");
  work = root;
  targets = {root + "\\backup"};
  WriteIni(inst.mainIni, "System5", "AutoBackup", "0");
  tvstart = StartTvStart(inst);
  ASSERT_TRUE(WaitForWindow("TAVRO Start", nullptr, tvstart.id));
  ASSERT_TRUE(WaitUntil([&] { return PanelOf(tvstart.id) != nullptr; }));
  // No main program runs: the tick marks it inactive.
  ASSERT_TRUE(WaitUntil([&] { return ReadIni(inst.mainIni, "System5", "VudurOdAActive") == "0"; }));

  const std::string whole = Configuration(true);
  ASSERT_GT(whole.find("VudurOdAActive"), whole.size() / 2);
  PutConfiguration();

  Process saver = StartSaver();
  ASSERT_NE(saver.handle, nullptr);
  DWORD code = 1;
  ASSERT_TRUE(WaitForExit(saver, kSaverBound, &code));
  ASSERT_EQ(code, 0u);
  SaverReport report;
  const bool read = ReadSaverReport(&report);
  std::printf("saver: %s\n", report.text.c_str());
  ASSERT_TRUE(read) << report.text;
  EXPECT_EQ(report.saves, kSaves);
  EXPECT_EQ(report.damaged, 0) << "a save lost keys to the tick's write:\n" << report.text;
  EXPECT_TRUE(IsRunning(tvstart));
  EXPECT_TRUE(MessageBoxesOf(tvstart.id).empty());

  // A real absence of the key is still written, within a second, beside
  // every other key.
  WriteFileBytes(inst.mainIni, Configuration(false));
  EXPECT_TRUE(WaitUntil([&] { return ReadIni(inst.mainIni, "System5", "VudurOdAActive") == "0"; }, 1000));
  EXPECT_EQ(ReadIni(inst.mainIni, "Directory", "Dir"), work);
  EXPECT_EQ(ReadIni(inst.mainIni, "Directory", "Reports"), work + "\\reports");
}

}  // namespace

namespace {

// Backup runs pressed one after another beside the same saver: each run
// stores "LastBackupTime" after every target, exactly while a suite program
// may be saving the file. No save loses a key, and once the saving stops
// the next run's time is stored.
TEST_F(DesktopIniSaver, AnIniSavedInPlaceBesideBackupRunsNeverLosesAKey) {
  const std::string root = Lower(program + "\\site");
  inst = MakeInstallation(root);
  ASSERT_EQ(inst.error, "");
  work = root;
  targets = {root + "\\backup"};
  tvstart = StartTvStart(inst);
  ASSERT_TRUE(WaitForWindow("TAVRO Start", nullptr, tvstart.id));
  ASSERT_TRUE(WaitUntil([&] { return PanelOf(tvstart.id) != nullptr; }));
  ASSERT_TRUE(WaitUntil([&] { return ReadIni(inst.mainIni, "System5", "VudurOdAActive") == "0"; }));
  PutConfiguration();

  PostMessageA(PanelOf(tvstart.id), WM_COMMAND, MAKEWPARAM(104, BN_CLICKED), 0);
  HWND archive = WaitForWindow("#32770", "TAVRO Start - Archive - Backup", tvstart.id);
  ASSERT_NE(archive, nullptr);
  HWND control = ControlWindowOf(tvstart.id);

  Process saver = StartSaver();
  ASSERT_NE(saver.handle, nullptr);
  // A run whenever the last one has ended, for as long as the saver saves.
  while (IsRunning(saver)) {
    if (WindowText(control) == "TAVRO Start") {
      PostMessageA(archive, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0);
      ++runs;
    }
    WaitUntil([&] { return !IsRunning(saver); }, 200);
  }
  DWORD code = 1;
  ASSERT_TRUE(WaitForExit(saver, kSaverBound, &code));
  ASSERT_EQ(code, 0u);
  SaverReport report;
  const bool read = ReadSaverReport(&report);
  std::printf("saver: %s, %d runs\n", report.text.c_str(), runs);
  ASSERT_TRUE(read) << report.text;
  EXPECT_GT(runs, 1);
  EXPECT_EQ(report.damaged, 0) << "a save lost keys to a run's write:\n" << report.text;
  const std::vector<MessageBoxInfo> boxes = MessageBoxesOf(tvstart.id);
  for (const MessageBoxInfo& box : boxes) ADD_FAILURE() << "box: " << box.caption << " / " << box.text;

  // With the file still again, a run stores its time beside every key. A
  // press can meet a run that is still reading its settings (the panel
  // shows no step yet) and be refused, so it is pressed again until a time
  // stands there ("<missing>" is a look into a run's own profile write,
  // which rewrites the whole file).
  ASSERT_TRUE(WaitUntil([&] { return WindowText(control) == "TAVRO Start"; }, kSaverBound));
  WriteIni(inst.mainIni, "System5", "LastBackupTime", "1");
  const auto stored = [&] {
    const std::string time = ReadIni(inst.mainIni, "System5", "LastBackupTime");
    return time != "1" && time != "<missing>";
  };
  for (int press = 0; press < 20 && !stored(); ++press) {
    if (WindowText(control) == "TAVRO Start") PostMessageA(archive, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0);
    WaitUntil(stored, 3000);
  }
  EXPECT_TRUE(stored());
  // A key a write lost does not come back; one read in the middle of a
  // write reads right a moment later.
  EXPECT_TRUE(WaitUntil([&] { return ReadIni(inst.mainIni, "Directory", "Reports") == work + "\\reports"; }, 5000))
      << ReadFileBytes(inst.mainIni);
}

}  // namespace
