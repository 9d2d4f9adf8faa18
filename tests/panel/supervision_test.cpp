// Supervision of the suite's programs through windows of their classes: the
// activity mask, buttons, close button, tray record, time broadcast, clock
// jumps, restarts, launches and the close rule.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/graphics.h"
#include "app/main_panel.h"
#include "app/supervision.h"
#include "platform/clock.h"
#include "platform/outlets.h"
#include "platform/run_flags.h"
#include "platform/tray.h"
#include "res/resource.h"
#include "tests/panel/panel_fixture.h"

namespace {

// Polls as the tick does until the ini's key says "0" (true) or a bound of
// seconds has passed: the key is written once the file has stood unchanged.
bool PollUntilMarkedInactive(HWND panel, const std::string& ini) {
  const ULONGLONG deadline = GetTickCount64() + 5000;
  while (GetTickCount64() < deadline) {
    PollSiblings(panel);
    if (ReadIni(ini, "System5", "VudurOdAActive") == "0") return true;
    Sleep(20);
  }
  return false;
}

const char* const kClasses[] = {"TAVRO DoR", "TAVRO ZorEz", "TAVRO List"};

// What every request to the tray carries: the first layout of the record,
// the panel as its owner, icon 1, message, icon and tip valid (7) and the
// callback message WM_APP + 100; then the action, icon and tooltip asked.
void ExpectTrayRecord(const TrayHandover& tray, HWND panel, DWORD action, const char* icon, const char* tip) {
  EXPECT_EQ(tray.action, action);
  EXPECT_EQ(tray.record.cbSize, static_cast<DWORD>(NOTIFYICONDATAA_V1_SIZE));
  EXPECT_EQ(tray.record.hWnd, panel);
  EXPECT_EQ(tray.record.uID, 1u);
  EXPECT_EQ(tray.record.uFlags, 7u);
  EXPECT_EQ(tray.record.uCallbackMessage, 32868u);
  EXPECT_EQ(tray.record.hIcon, IconByName(icon));
  EXPECT_STREQ(tray.record.szTip, tip);
}

struct SupervisionTest : PanelTest {
  void SetUp() override {
    PanelTest::SetUp();
    CreatePanel();
    StopTimers();
    TakeNotices();
  }
  bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
  bool CloseVisible() const { return (GetWindowLongA(Item(IDC_PANEL_CLOSE), GWL_STYLE) & WS_VISIBLE) != 0; }
  std::vector<ReceivedNotice> Broadcasts() {
    std::vector<ReceivedNotice> found;
    for (const ReceivedNotice& n : TakeNotices())
      if (n.code == 308) found.push_back(n);
    return found;
  }
};

TEST_F(SupervisionTest, EachCombinationOfRunningProgramsShowsInMaskButtonsCloseButtonAndTray) {
  const char* const icons[8] = {"IDI_NULL", "IDI_TSYS", "IDI_TCFG", "IDI_TSYS_TCFG",
                                "IDI_TLST", "IDI_TSYS_TLST", "IDI_TCFG_TLST", "TFULL"};
  const char* const tips[8] = {
      "DoR - inactive\nSetup - inactive\nList - inactive", "DoR - active\nSetup - inactive\nList - inactive",
      "DoR - inactive\nSetup - active\nList - inactive",   "DoR - active\nSetup - active\nList - inactive",
      "DoR - inactive\nSetup - inactive\nList - active",   "DoR - active\nSetup - inactive\nList - active",
      "DoR - inactive\nSetup - active\nList - active",     "DoR - active\nSetup - active\nList - active",
  };
  for (unsigned mask = 1; mask < 8; ++mask) {
    SCOPED_TRACE(mask);
    for (int bit = 0; bit < 3; ++bit)
      if (mask & (1u << bit)) Sibling(kClasses[bit]);
    PollSiblings(panel);
    EXPECT_EQ(ActivityMask(), mask);
    EXPECT_EQ(Enabled(IDC_PANEL_MAIN), !(mask & 1));
    EXPECT_EQ(Enabled(IDC_PANEL_SETUP), !(mask & 2));
    EXPECT_EQ(Enabled(IDC_PANEL_LIST), !(mask & 4));
    EXPECT_FALSE(CloseVisible());
    ExpectTrayRecord(LastTrayHandover(), panel, NIM_MODIFY, icons[mask], tips[mask]);

    // All closed again: back to the empty tray and the close button.
    for (int i = 0; i < 3; ++i) CloseSibling(kClasses[i]);
    PollSiblings(panel);
    EXPECT_EQ(ActivityMask(), 0u);
    EXPECT_TRUE(Enabled(IDC_PANEL_MAIN) && Enabled(IDC_PANEL_SETUP) && Enabled(IDC_PANEL_LIST));
    EXPECT_TRUE(CloseVisible());
    ExpectTrayRecord(LastTrayHandover(), panel, NIM_MODIFY, icons[0], tips[0]);
    EXPECT_TRUE(PollUntilMarkedInactive(panel, Paths().MainIniPath));
  }
}

TEST_F(SupervisionTest, TrayRecordHasTheFirstLayoutAndIsTouchedOnlyWhenTheMaskChanges) {
  // Creation added the icon.
  DestroyWindow(panel);
  ResetTrayHandover();
  CreatePanel();
  StopTimers();
  TrayHandover tray = LastTrayHandover();
  ExpectTrayRecord(tray, panel, NIM_ADD, "IDI_NULL", "DoR - inactive\nSetup - inactive\nList - inactive");

  const unsigned before = tray.count;
  for (int i = 0; i < 5; ++i) PollSiblings(panel);
  EXPECT_EQ(LastTrayHandover().count, before);

  Sibling("TAVRO DoR");
  PollSiblings(panel);
  Sibling("TAVRO List");
  PollSiblings(panel);
  PollSiblings(panel);
  tray = LastTrayHandover();
  EXPECT_EQ(tray.count, before + 2);
  ExpectTrayRecord(tray, panel, NIM_MODIFY, "IDI_TSYS_TLST", "DoR - active\nSetup - inactive\nList - active");
}

TEST_F(SupervisionTest, RestartedShellGetsTheIconAddedAgainUntilThePanelHasClosed) {
  Sibling("TAVRO ZorEz");
  PollSiblings(panel);
  ResetTrayHandover();
  SendMessageA(panel, TaskbarCreatedMessage(), 0, 0);
  const TrayHandover tray = LastTrayHandover();
  EXPECT_EQ(tray.count, 1u);
  ExpectTrayRecord(tray, panel, NIM_ADD, "IDI_TCFG", "DoR - inactive\nSetup - active\nList - inactive");

  // Closed: the icon was taken out and stays out.
  CloseSibling("TAVRO ZorEz");
  PollSiblings(panel);
  SendMessageA(panel, WM_CLOSE, 0, 0);
  ASSERT_EQ(LastTrayHandover().action, static_cast<DWORD>(NIM_DELETE));
  ResetTrayHandover();
  SendMessageA(panel, TaskbarCreatedMessage(), 0, 0);
  EXPECT_EQ(LastTrayHandover().count, 0u);
}

TEST(TooltipTest, LongestTooltipFitsTheRecord) {
  char tip[64];
  BuildTooltip(0, tip, sizeof tip);
  EXPECT_EQ(std::strlen(tip), 47u);
  char small[10];
  BuildTooltip(0, small, sizeof small);  // cut, never overrun
  EXPECT_EQ(std::string(small), "DoR - ina");
}

TEST_F(SupervisionTest, MainProgramAbsenceIsWrittenOnlyWhenTheKeyDoesNotSayZero) {
  const std::string ini = Paths().MainIniPath;
  WriteIni(ini, "System5", "VudurOdAActive", "1");
  PollSiblings(panel);
  EXPECT_EQ(ReadIni(ini, "System5", "VudurOdAActive"), "1") << "written on a single read";
  EXPECT_TRUE(PollUntilMarkedInactive(panel, ini));

  const uint64_t old = LastWriteTime(ini) - 3600 * kSecond;
  SetLastWriteTime(ini, old);
  for (int i = 0; i < 5; ++i) PollSiblings(panel);
  EXPECT_EQ(LastWriteTime(ini), old);

  // While the main program's window exists the key is its own.
  Sibling("TAVRO DoR");
  WriteIni(ini, "System5", "VudurOdAActive", "1");
  PollSiblings(panel);
  EXPECT_EQ(ReadIni(ini, "System5", "VudurOdAActive"), "1");
}

TEST_F(SupervisionTest, AbsenceIsNeverWrittenIntoAnIniThatChangedBetweenTicks) {
  // Another program saves the ini in place: between its truncation and its
  // write a tick sees the file without the key. Each tick here meets a
  // different such view; none may be taken for the file as it stands.
  const std::string ini = Paths().MainIniPath;
  const std::string whole = "[Directory]\r\nDir=c:\\suite\r\n[System5]\r\nAutoBackup=1\r\nVudurOdAActive=0\r\n";
  const std::string torn[] = {"", "[Directory]\r\nDir=c:\\suite\r\n", "[Directory]\r\nDi",
                              "[Directory]\r\nDir=c:\\suite\r\n[System5]\r\nAuto"};
  uint64_t when = 130500000000000000ULL;  // July 2014, as a file time
  for (int round = 0; round < 3; ++round) {
    for (const std::string& view : torn) {
      WriteFileBytes(ini, view);
      when += kSecond;
      SetLastWriteTime(ini, when);
      PollSiblings(panel);
      EXPECT_EQ(ReadFileBytes(ini), view) << "written into a torn view";
    }
  }
  WriteFileBytes(ini, whole);
  for (int i = 0; i < 3; ++i) PollSiblings(panel);
  EXPECT_EQ(ReadFileBytes(ini), whole);

  // A real absence of the key, the file unchanged from tick to tick, is written.
  WriteFileBytes(ini, "[Directory]\r\nDir=c:\\suite\r\n");
  EXPECT_TRUE(PollUntilMarkedInactive(panel, ini));
  EXPECT_EQ(ReadIni(ini, "Directory", "Dir"), "c:\\suite");
}

TEST_F(SupervisionTest, ScratchTablesAreDeletedOnlyWhileTheEventListIsAbsent) {
  const std::string table = dir / "levent.db";
  WriteFileBytes(table, "table");
  Sibling("TAVRO List");
  PollSiblings(panel);
  EXPECT_TRUE(FileExists(table));
  CloseSibling("TAVRO List");
  PollSiblings(panel);
  EXPECT_FALSE(FileExists(table));
}

TEST_F(SupervisionTest, BroadcastGoesToTheThreeProgramsInOrderWithTheClockTime) {
  const SYSTEMTIME t = MakeTime(2014, 7, 22, 8, 15, 3);
  PinLocalNow(&t);
  for (const char* c : {"TAVRO List", "TAVRO DoR", "TAVRO ZorEz", "Tv Net"}) Sibling(c);
  BroadcastTime();
  const std::vector<ReceivedNotice> sent = Broadcasts();
  ASSERT_EQ(sent.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].windowClass, kClasses[i]);
    EXPECT_EQ(static_cast<uint32_t>(sent[i].value), SecondsFromLocal(t));
  }
  EXPECT_EQ(ClockTime(), SecondsFromLocal(t));
}

TEST_F(SupervisionTest, MainProgramThatAppearsGetsTheTimeAtOnce) {
  Sibling("TAVRO DoR");
  PollSiblings(panel);
  EXPECT_EQ(Broadcasts().size(), 1u);
  PollSiblings(panel);
  EXPECT_TRUE(Broadcasts().empty());
}

TEST_F(SupervisionTest, ClockJumpOfTwoSecondsOrAnyStepBackIsBroadcastAtOnce) {
  struct Step {
    int secondsFromStart;
    bool broadcast;
  };
  const Step steps[] = {
      {0, false},    // no previous value yet
      {0, false},    // same second
      {1, false},    // the next second
      {3, true},     // two seconds ahead
      {4, false},
      {-56, true},   // set back by one minute
      {-56, false},
      {3600, true},
  };
  Sibling("TAVRO DoR");
  const uint32_t start = SecondsFromLocal(MakeTime(2014, 7, 22, 8, 15, 3));
  for (const Step& s : steps) {
    SCOPED_TRACE(s.secondsFromStart);
    const SYSTEMTIME t = LocalFromSeconds(start + s.secondsFromStart);
    PinLocalNow(&t);
    ClockJumpTest(t);
    EXPECT_EQ(ClockTime(), start + s.secondsFromStart);
    EXPECT_EQ(Broadcasts().size(), s.broadcast ? 1u : 0u);
  }
}

// --- restarts and launches --------------------------------------------------

// A launch file that leaves a mark, so a test sees the program was started.
void WriteMarkingBatch(const std::string& batch, const std::string& mark) {
  WriteFileBytes(batch, "@echo started> \"" + mark + "\"\r\n");
}

struct MarkWait {
  std::string path;
};
bool MarkExists(void* context) { return FileExists(static_cast<MarkWait*>(context)->path); }

TEST_F(SupervisionTest, RestartWaitsForTheMainProgramToCloseThenStartsTheIndexTool) {
  MarkWait mark{dir / "index.mark"};
  WriteMarkingBatch(dir / "tvindex.bat", mark.path);
  Sibling("TAVRO DoR");
  PollSiblings(panel);
  SetRestartPending(true);
  PollSiblings(panel);
  EXPECT_TRUE(RestartPending());
  EXPECT_FALSE(FileExists(mark.path));

  CloseSibling("TAVRO DoR");
  PollSiblings(panel);
  EXPECT_FALSE(RestartPending());
  EXPECT_TRUE(IndexRunPending());
  EXPECT_TRUE(Enabled(IDC_PANEL_MAIN));
  EXPECT_TRUE(PumpUntil(MarkExists, &mark));
}

TEST_F(SupervisionTest, RestartOnAClientStartsTheMainProgramItself) {
  Settings s = BaseSettings();
  s.ServerClient = 2;
  PublishSettings(s);
  MarkWait mark{dir / "main.mark"};
  WriteMarkingBatch(dir / "tavro_1.bat", mark.path);
  WriteMarkingBatch(dir / "tvindex.bat", dir / "index.mark");
  SetRestartPending(true);
  PollSiblings(panel);
  EXPECT_FALSE(RestartPending());
  EXPECT_FALSE(IndexRunPending());
  EXPECT_TRUE(PumpUntil(MarkExists, &mark));
  EXPECT_FALSE(FileExists(dir / "index.mark"));
}

TEST_F(SupervisionTest, LaunchButtonsDisableThemselvesAndStartTheirPrograms) {
  struct Case {
    int id;
    const char* batch;
    bool indexRun;
  };
  const Case cases[] = {
      {IDC_PANEL_MAIN, "tvindex.bat", true},
      {IDC_PANEL_SETUP, "tvcfg_1.bat", false},
      {IDC_PANEL_LIST, "tvlst_1.bat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.batch);
    SetIndexRunPending(false);
    MarkWait mark{dir / (std::string(c.batch) + ".mark")};
    WriteMarkingBatch(dir / c.batch, mark.path);
    SendMessageA(panel, WM_COMMAND, MAKEWPARAM(c.id, BN_CLICKED), 0);
    EXPECT_FALSE(Enabled(c.id));
    EXPECT_EQ(IndexRunPending(), c.indexRun);
    EXPECT_TRUE(PumpUntil(MarkExists, &mark));
    // The program's window never came: the next tick offers the button again.
    PollSiblings(panel);
    EXPECT_TRUE(Enabled(c.id));
  }
}

// --- closing ----------------------------------------------------------------

TEST_F(SupervisionTest, CloseIsRefusedWhileASuiteProgramOrARunIsActive) {
  struct Case {
    const char* windowClass;  // nullptr: none
    bool backupBusy, restoreBusy;
  };
  const Case cases[] = {
      {"TAVRO List", false, false},
      {"TAVRO DoR", false, false},
      {"TAVRO ZorEz", false, false},
      {nullptr, true, false},
      {nullptr, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowClass ? c.windowClass : c.backupBusy ? "backup" : "restore");
    if (c.windowClass) Sibling(c.windowClass);
    MarkBackupBusy(c.backupBusy);
    MarkRestoreBusy(c.restoreBusy);
    ResetTrayHandover();
    SendMessageA(panel, WM_COMMAND, MAKEWPARAM(IDC_PANEL_CLOSE, BN_CLICKED), 0);
    EXPECT_TRUE(IsWindowVisible(panel));
    EXPECT_EQ(LastTrayHandover().count, 0u);
    if (c.windowClass) CloseSibling(c.windowClass);
    MarkBackupBusy(false);
    MarkRestoreBusy(false);
  }
}

TEST_F(SupervisionTest, CloseWithNothingRunningRemovesTheTrayIconAndEndsThePanel) {
  SendMessageA(panel, WM_CLOSE, 0, 0);
  EXPECT_EQ(LastTrayHandover().action, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(LastTrayHandover().record.uID, 1u);
  EXPECT_FALSE(IsWindowVisible(panel));  // the dialog has ended
}

// --- outlets from a worker --------------------------------------------------

struct WorkerDone {
  HANDLE thread;
};
bool ThreadEnded(void* context) {
  return WaitForSingleObject(static_cast<WorkerDone*>(context)->thread, 0) == WAIT_OBJECT_0;
}
DWORD WINAPI WorkerReports(LPVOID) {
  TheOutlets().ProgressText("Data - Copy");
  TheOutlets().LaunchButtons(false);
  return 0;
}

TEST_F(SupervisionTest, WorkerProgressReachesTheTimeLineAndTheLaunchButtons) {
  InstallPanelOutlets();
  WorkerDone done{CreateThread(nullptr, 0, WorkerReports, nullptr, 0, nullptr)};
  ASSERT_NE(done.thread, nullptr);
  EXPECT_TRUE(PumpUntil(ThreadEnded, &done));
  CloseHandle(done.thread);
  EXPECT_EQ(ItemText(IDC_PANEL_TIME), "Data - Copy");
  EXPECT_FALSE(Enabled(IDC_PANEL_MAIN));
  EXPECT_FALSE(Enabled(IDC_PANEL_SETUP));
  EXPECT_FALSE(Enabled(IDC_PANEL_LIST));
  EXPECT_TRUE(Enabled(IDC_PANEL_ARCHIVE));
}

}  // namespace

// --- the Archive button -----------------------------------------------------

namespace archive {

HWND owner = nullptr;
std::vector<std::string> seen;
bool requestServer = false;

// Runs inside the modal loops: takes note of the dialog the panel opened and
// closes it, as the operator would.
BOOL CALLBACK FindOwnedDialog(HWND window, LPARAM found) {
  // Only dialogs count: other windows the panel may own (a tooltip, a
  // helper window of the platform) must not be mistaken for the archive.
  char windowClass[16] = {};
  GetClassNameA(window, windowClass, sizeof windowClass);
  if (window != owner && std::string(windowClass) == "#32770" && GetWindow(window, GW_OWNER) == owner &&
      IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK CloseOpenDialog(HWND, UINT, UINT_PTR, DWORD) {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindOwnedDialog, reinterpret_cast<LPARAM>(&dialog));
  if (!dialog) return;
  char caption[128] = {};
  GetWindowTextA(dialog, caption, sizeof caption);
  seen.push_back(caption);
  if (seen.size() == 1 && requestServer) SetRestoreServerRequested(true);
  EndDialog(dialog, IDCANCEL);
}

}  // namespace archive

TEST_F(SupervisionTest, ArchiveButtonOpensTheServerDialogAfterwardsOnlyWhenAsked) {
  for (bool requestServer : {false, true}) {
    SCOPED_TRACE(requestServer);
    archive::owner = panel;
    archive::seen.clear();
    archive::requestServer = requestServer;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, archive::CloseOpenDialog);
    SendMessageA(panel, WM_COMMAND, MAKEWPARAM(IDC_PANEL_ARCHIVE, BN_CLICKED), 0);
    KillTimer(nullptr, timer);
    std::vector<std::string> expected{"TAVRO Start - Archive - Backup"};
    if (requestServer) expected.push_back("TAVRO Start - Copy back Client database to Server");
    EXPECT_EQ(archive::seen, expected);
    EXPECT_FALSE(RestoreServerRequested());
  }
}
