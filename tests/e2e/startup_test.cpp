// Start-up of the real program: single instance and the working-directory
// warning.
#include "tests/e2e/e2e_fixture.h"

namespace {

constexpr char kNoWorkDirText[] = "VUDURODA.V1 working directory is not exist! TvNet.exe";

// A window of the test's own, so "brought forward" is visible as a change.
HWND MakeForegroundProbe() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "tv e2e probe";
  RegisterClassA(&wc);
  HWND probe = CreateWindowExA(0, wc.lpszClassName, "probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 200, 100,
                               nullptr, nullptr, wc.hInstance, nullptr);
  SetForegroundWindow(probe);
  return probe;
}

TEST_F(EndToEnd, SecondStartBringsTheFirstForwardAndEndsWithoutWritingTheTimeZone) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return ReadIni(inst.mainIni, "System5", "Time.Zone") != "<missing>"; }));
  ASSERT_TRUE(WritePrivateProfileStringA("System5", "Time.Zone", nullptr, inst.mainIni.c_str()));
  HWND probe = MakeForegroundProbe();
  ASSERT_EQ(GetForegroundWindow(), probe);

  Process second = StartTvStart(inst);
  DWORD exitCode = 1234;
  ASSERT_TRUE(WaitForExit(second, 30000, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(ReadIni(inst.mainIni, "System5", "Time.Zone"), "<missing>");
  EXPECT_TRUE(IsRunning(tvstart));
  EXPECT_EQ(FindTopWindow("TAVRO Start"), control);
  EXPECT_EQ(WindowProcess(GetForegroundWindow()), tvstart.id);
  DestroyWindow(probe);
}

TEST_F(EndToEnd, MissingWorkDirWarnsWithTheIniPathThenOpensTheNetworkTool) {
  inst = MakeInstallation(dir.path, false);
  ASSERT_EQ(inst.error, "");
  tvstart = StartTvStart(inst);
  MessageBoxInfo box;
  ASSERT_TRUE(WaitForMessageBox(tvstart.id, &box));
  EXPECT_EQ(box.caption, inst.mainIni);
  EXPECT_EQ(box.text, kNoWorkDirText);
  EXPECT_EQ(box.owner, nullptr);
  // The tool is opened only once the operator has closed the box.
  EXPECT_EQ(FindTopWindow("Tv Net"), nullptr);
  EXPECT_TRUE(StandInRecord(inst, "tvnet").empty());

  ASSERT_TRUE(AnswerMessageBox(box, IDOK));
  EXPECT_NE(WaitForWindow("Tv Net"), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return !StandInRecord(inst, "tvnet").empty(); }));
  // Opened from the ProgramDir by its full path, which is also its record's home.
  ASSERT_FALSE(StandInRecord(inst, "tvnet").empty());
  EXPECT_EQ(StandInRecord(inst, "tvnet")[0].rfind("started", 0), 0u);
  // The program carries on without a working directory, and stores no
  // default backup target.
  EXPECT_NE(WaitForWindow("TAVRO Start", nullptr, tvstart.id), nullptr);
  EXPECT_EQ(ReadIni(inst.mainIni, "Directory", "Backup"), "<missing>");
}

TEST_F(EndToEnd, ConfiguredWorkDirStartsQuietlyAndStoresTheDefaultBackupTarget) {
  ASSERT_TRUE(Start());
  EXPECT_TRUE(MessageBoxesOf(tvstart.id).empty());
  EXPECT_EQ(ReadIni(inst.mainIni, "Directory", "Backup"), Lower(inst.root) + "\\Backup");
  EXPECT_EQ(WindowText(control), "TAVRO Start");
  EXPECT_TRUE(StandInRecord(inst, "tvnet").empty());
}

}  // namespace
