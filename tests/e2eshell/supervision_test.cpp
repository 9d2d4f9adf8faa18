// The panel watching the suite's programs from outside: launch buttons, the
// close button, the tray icon and tooltip the shell receives, the close rule,
// the restart request and the start-up stages on the panel's lines.
#include <cstdio>

#include "tests/e2eshell/shell_fixture.h"

namespace {

constexpr char kAllInactive[] = "DoR - inactive\nSetup - inactive\nList - inactive";

bool LooksLikeClock(const std::string& text) {
  int h, m, s;
  char rest;
  return text.size() == 8 && std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &rest) == 3;
}

bool LooksLikeDate(const std::string& text) {
  int y, m, d;
  char rest;
  return text.size() == 10 && std::sscanf(text.c_str(), "%4d.%2d.%2d%c", &y, &m, &d, &rest) == 3;
}

TEST_F(ShellEndToEnd, TrayStartsWithTheEmptyIconAndTheFirstRecordLayout) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(trayRecorded);
  ASSERT_TRUE(WaitUntil([&] { return !TrayRequests().empty(); }));
  const TrayRequest first = TrayRequests().front();
  EXPECT_TRUE(first.wellFormed);
  EXPECT_EQ(first.action, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(first.owner, panel);
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(first.flags, 7u);
  EXPECT_EQ(first.callbackMessage, 32868u);
  EXPECT_EQ(first.iconWidth, 32u);
  EXPECT_EQ(first.iconHeight, 32u);
  EXPECT_EQ(IconNameOfBits(first.iconBits), "IDI_NULL");
  EXPECT_EQ(first.tip, kAllInactive);
}

TEST_F(ShellEndToEnd, RestartedShellGetsTheIconAddedAgainWithTheCurrentPictureAndTooltip) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(trayRecorded);
  Process config = StartQuietStandIn("tvcfg_1", "tvcfg_1.exe", "TAVRO ZorEz");
  ASSERT_TRUE(WaitForTrayIcon("IDI_TCFG"));

  std::string why;
  ASSERT_TRUE(RestartTrayRecorder(&why)) << why;
  ASSERT_TRUE(WaitUntil([&] { return !TrayRequests().empty(); }, 10000));
  const TrayRequest added = TrayRequests().front();
  EXPECT_TRUE(added.wellFormed);
  EXPECT_EQ(added.action, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(added.owner, panel);
  EXPECT_EQ(added.id, 1u);
  EXPECT_EQ(added.flags, 7u);
  EXPECT_EQ(added.callbackMessage, 32868u);
  EXPECT_EQ(IconNameOfBits(added.iconBits), "IDI_TCFG");
  EXPECT_EQ(added.tip, "DoR - inactive\nSetup - active\nList - inactive");

  // The new tray takes the later changes.
  CloseStandIn(config, "TAVRO ZorEz");
  ASSERT_TRUE(WaitForTrayIcon("IDI_NULL"));
  EXPECT_EQ(LastTray().tip, kAllInactive);
}

TEST_F(ShellEndToEnd, ConfigurationProgramLocksSetupHidesCloseAndAllClosedGivesTheCloseButtonBack) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(trayRecorded);
  ASSERT_TRUE(ItemVisible(panel, 109));
  ASSERT_TRUE(ItemEnabled(panel, 102));

  Process config = StartQuietStandIn("tvcfg_1", "tvcfg_1.exe", "TAVRO ZorEz");
  EXPECT_TRUE(WaitUntil([&] { return !ItemEnabled(panel, 102) && !ItemVisible(panel, 109); }, 3000));
  EXPECT_TRUE(ItemEnabled(panel, 101));
  EXPECT_TRUE(ItemEnabled(panel, 103));
  ASSERT_TRUE(WaitForTrayIcon("IDI_TCFG"));
  EXPECT_EQ(LastTray().tip, "DoR - inactive\nSetup - active\nList - inactive");

  Process main = StartQuietStandIn("tavro_1", "tavro_1.exe", "TAVRO DoR");
  Process list = StartQuietStandIn("tvlst_1", "tvlst_1.exe", "TAVRO List");
  ASSERT_TRUE(WaitForTrayIcon("TFULL"));
  EXPECT_EQ(LastTray().tip, "DoR - active\nSetup - active\nList - active");
  EXPECT_FALSE(ItemEnabled(panel, 101));
  EXPECT_FALSE(ItemEnabled(panel, 103));
  // The main program marks itself active while it runs.
  EXPECT_TRUE(WaitUntil([&] { return ReadIni(inst.mainIni, "System5", "VudurOdAActive") == "1"; }));

  CloseStandIn(main, "TAVRO DoR");
  CloseStandIn(config, "TAVRO ZorEz");
  CloseStandIn(list, "TAVRO List");
  EXPECT_TRUE(WaitUntil([&] { return ItemVisible(panel, 109); }, 3000));
  ASSERT_TRUE(WaitForTrayIcon("IDI_NULL"));
  EXPECT_EQ(LastTray().tip, kAllInactive);
  for (int id : {101, 102, 103}) EXPECT_TRUE(ItemEnabled(panel, id)) << id;
  EXPECT_TRUE(WaitUntil([&] { return ReadIni(inst.mainIni, "System5", "VudurOdAActive") == "0"; }));
}

TEST_F(ShellEndToEnd, EventListBesideTheMainProgramChangesTheTrayAndKeepsThePanelFromClosing) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(trayRecorded);
  Process main = StartQuietStandIn("tavro_1", "tavro_1.exe", "TAVRO DoR");
  ASSERT_TRUE(WaitForTrayIcon("IDI_TSYS"));
  EXPECT_EQ(LastTray().tip, "DoR - active\nSetup - inactive\nList - inactive");

  Process list = StartQuietStandIn("tvlst_1", "tvlst_1.exe", "TAVRO List");
  ASSERT_TRUE(WaitForTrayIcon("IDI_TSYS_TLST"));
  EXPECT_EQ(LastTray().tip, "DoR - active\nSetup - inactive\nList - active");

  CloseStandIn(main, "TAVRO DoR");
  ASSERT_TRUE(WaitForTrayIcon("IDI_TLST"));
  EXPECT_FALSE(ItemVisible(panel, 109));

  // Sent, so the close request has been handled when the call returns.
  const size_t before = TrayRequests().size();
  DWORD_PTR ignored = 0;
  ASSERT_TRUE(SendMessageTimeoutA(panel, WM_COMMAND, MAKEWPARAM(109, BN_CLICKED), 0, SMTO_NORMAL, 5000, &ignored));
  EXPECT_TRUE(IsWindow(panel));
  EXPECT_TRUE(IsRunning(tvstart));
  for (size_t i = before; i < TrayRequests().size(); ++i)
    EXPECT_NE(TrayRequests()[i].action, static_cast<DWORD>(NIM_DELETE));

  // Once the list has gone the same request ends the program and takes the
  // icon out of the tray.
  CloseStandIn(list, "TAVRO List");
  ASSERT_TRUE(WaitUntil([&] { return ItemVisible(panel, 109); }, 3000));
  PostMessageA(panel, WM_COMMAND, MAKEWPARAM(109, BN_CLICKED), 0);
  DWORD exitCode = 1234;
  ASSERT_TRUE(WaitForExit(tvstart, 10000, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  const TrayRequest last = LastTray();
  EXPECT_EQ(last.action, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(last.id, 1u);
}

TEST_F(ShellEndToEnd, RestartRequestWaitsForTheMainProgramToEndThenStartsTheIndexToolAndTheProgram) {
  ASSERT_TRUE(Start());
  Process main = StartQuietStandIn("tavro_1", "tavro_1.exe", "TAVRO DoR");
  ASSERT_TRUE(WaitUntil([&] { return !ItemEnabled(panel, 101); }, 3000));
  SetStandInControl(inst, "tvindex", "Script", "296:10,296:254");

  ASSERT_TRUE(SendNotice(control, 295, 2));
  EXPECT_TRUE(MessageBoxesOf(tvstart.id).empty());
  // While the main program's window stays, many ticks pass and nothing starts.
  Sleep(2000);
  EXPECT_TRUE(StandInRecord(inst, "tvindex").empty());
  EXPECT_TRUE(IsRunning(main));

  CloseStandIn(main, "TAVRO DoR");
  const ULONGLONG gone = GetTickCount64();
  ASSERT_TRUE(WaitUntil([&] { return !StandInRecord(inst, "tvindex").empty(); }, 10000));
  std::printf("re-index tool started %llu ms after the main program ended\n",
              static_cast<unsigned long long>(GetTickCount64() - gone));
  EXPECT_EQ(StandInRecord(inst, "tvindex")[0].rfind("started", 0), 0u);
  // Its completion notice starts the main program again, exactly once.
  EXPECT_TRUE(WaitUntil([&] { return RecordHas(inst, "tvindex", "replied 296 254"); }));
  ASSERT_NE(WaitForWindow("TAVRO DoR"), nullptr);
  int starts = 0;
  for (const std::string& line : StandInRecord(inst, "tavro_1"))
    if (line.rfind("started", 0) == 0) ++starts;
  EXPECT_EQ(starts, 2);
}

TEST_F(ShellEndToEnd, StartupStageHoldsTheTimeLineUntilTheStartEnds) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return LooksLikeClock(ItemText(panel, 106)); }));
  struct Ending {
    WPARAM code;
    LPARAM value;
  };
  // 295 with 9 is a warning without a box.
  const Ending endings[] = {{296, 254}, {296, 255}, {295, 9}};
  for (const Ending& e : endings) {
    ASSERT_TRUE(SendNotice(control, 296, 12));
    EXPECT_EQ(ItemText(panel, 106), "Index - PHONE.DB");
    EXPECT_EQ(ItemText(panel, 110), "TAVRO DoR Starting...");
    // The local second changes twice: a tick has had a new clock to show.
    SYSTEMTIME local;
    GetLocalTime(&local);
    WORD second = local.wSecond;
    int changes = 0;
    ASSERT_TRUE(WaitUntil([&] {
      GetLocalTime(&local);
      const WORD now = local.wSecond;
      if (now != second) ++changes;
      second = now;
      return changes == 2;
    }, 5000));
    EXPECT_EQ(ItemText(panel, 106), "Index - PHONE.DB") << e.code << " " << e.value;
    EXPECT_EQ(ItemText(panel, 110), "TAVRO DoR Starting...") << e.code << " " << e.value;

    ASSERT_TRUE(SendNotice(control, e.code, e.value));
    EXPECT_TRUE(WaitUntil([&] { return LooksLikeClock(ItemText(panel, 106)); }, 3000)) << e.code << " " << e.value;
    EXPECT_TRUE(LooksLikeDate(ItemText(panel, 110))) << ItemText(panel, 110);
    EXPECT_EQ(WindowText(control), "TAVRO Start");
  }
  EXPECT_TRUE(MessageBoxesOf(tvstart.id).empty());
}

}  // namespace
