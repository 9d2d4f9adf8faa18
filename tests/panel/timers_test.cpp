// The panel's timers and the work they do: the clock, the minute work with
// its backup decision and first-start period, and the timer arming.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "app/main_panel.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/run_flags.h"
#include "res/resource.h"
#include "tests/panel/panel_fixture.h"

namespace {

// The minute numbers at which CountStart was called. They live at file scope because the starter
// is handed over as a plain function, which cannot carry the fixture with it.
std::vector<int> startsAtMinute;
int minute = 0;
bool CountStart() {
  startsAtMinute.push_back(minute);
  return true;
}

// Minutes pass here by calling MinuteWork directly, so a day of them takes no waiting. CountStart
// takes the place of a real backup run and notes the minute it was asked for.
struct MinuteWorkTest : PanelTest {
  void SetUp() override {
    PanelTest::SetUp();
    startsAtMinute.clear();
    minute = 0;
    SetBackupStarter(CountStart);
    CreatePanel();
    // The tests do the counting from here on; a timer of the panel's own firing in between would
    // add a minute that RunMinutes knows nothing of.
    StopTimers();
  }
  // Starts from BaseSettings on each call, so an argument left out goes back to 0 instead of
  // keeping the last case's value.
  void Publish(int autoBackup, int timeMin, int always = 0, int serverClient = 0) {
    Settings s = BaseSettings();
    s.AutoBackup = autoBackup;
    s.AutoBackupTimeMin = timeMin;
    s.AutoBackupAlways = always;
    s.ServerClient = serverClient;
    PublishSettings(s);
  }
  // Returns the starts of this call alone, but minute runs on across calls: after 4 and then 1
  // minutes, RunMinutes(10) covers minutes 6 to 15. A test that wants to count from 1 again sets
  // minute to 0 itself.
  std::vector<int> RunMinutes(int count) {
    startsAtMinute.clear();
    for (int i = 0; i < count; ++i) {
      ++minute;
      MinuteWork(panel);
    }
    return startsAtMinute;
  }
};

TEST_F(MinuteWorkTest, BackupIsAttemptedEveryPeriodOfMinutes) {
  struct Case {
    int timeMin;
    std::vector<int> starts;  // minutes of 12 at which a run starts
  };
  // Over 12 minutes a period of 5 is due at 5 and 10, and 12 just fits once. 0 and -3 are expected
  // to behave like a period of 1, not to stop the backup or divide by zero.
  const Case cases[] = {
      {5, {5, 10}},
      {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {-3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {12, {12}},
  };
  Sibling("TAVRO DoR");
  SetActivityMask(1);
  for (const Case& c : cases) {
    // The panel's state and the test's minute go back together, so the listed minutes count from
    // the start of the case.
    ResetPanelState();
    minute = 0;
    Publish(1, c.timeMin);
    EXPECT_EQ(RunMinutes(12), c.starts) << "AutoBackupTimeMin " << c.timeMin;
  }
}

TEST_F(MinuteWorkTest, BackupDecisionFollowsEveryCondition) {
  struct Case {
    const char* what;
    int always, serverClient;
    // Mask 1 stands for a running main program in the cases below; 6 has other bits set but not
    // that one, and has to count as absent.
    unsigned mask;
    const char* serverActive;  // [System5] VudurOdAActive on the server; nullptr: no file
    bool panelBusy, mainWarned;
    bool starts;
  };
  const Case cases[] = {
      {"main program runs", 0, 0, 1, nullptr, false, false, true},
      {"main program absent", 0, 0, 6, nullptr, false, false, false},
      {"always, main program absent", 1, 0, 0, nullptr, false, false, true},
      {"status shown", 1, 0, 1, nullptr, true, false, false},
      {"main program warned", 1, 0, 1, nullptr, false, true, false},
      {"client, server main program runs", 0, 2, 0, "1", false, false, true},
      {"client, server main program absent, local one runs", 0, 2, 1, "0", false, false, false},
      {"client, server ini missing", 0, 2, 1, nullptr, false, false, false},
      {"client, always", 1, 2, 0, "0", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With a period of 1 the single minute run below is already a decision minute, so the
    // conditions alone decide the outcome.
    Publish(1, 1, c.always, c.serverClient);
    const std::string serverIni = CurrentSettings()->ServerIniPath;
    // The file of the case before must go: the "server ini missing" case would otherwise read the
    // "0" written just ahead of it and pass for the wrong reason.
    DeleteFileA(serverIni.c_str());
    if (c.serverActive) {
      MakeDirs(dir / "work\\Programs");
      WriteIni(serverIni, "System5", "VudurOdAActive", c.serverActive);
    }
    SetActivityMask(c.mask);
    SetPanelBusy(c.panelBusy);
    SetMainWarned(c.mainWarned);
    EXPECT_EQ(RunMinutes(1).size(), c.starts ? 1u : 0u);
  }
}

TEST_F(MinuteWorkTest, AutoBackupOffStartsNothingButTheRestOfTheMinuteWorkRuns) {
  // AutoBackupAlways is on and the main program runs, so the switched-off AutoBackup is the one
  // thing that holds the backup back.
  Publish(0, 1, 1);
  SetActivityMask(1);
  SetFirstStartState(1);
  const std::string temp = dir / "work\\DATA\\VDM1.TMP";
  MakeDirs(dir / "work\\DATA");
  WriteFileBytes(temp, "");
  // 1441 minutes are enough to take the first-start period past its end, which the state 2 below
  // proves along with the removed temporary file.
  EXPECT_TRUE(RunMinutes(1441).empty());
  EXPECT_FALSE(FileExists(temp));
  EXPECT_EQ(FirstStartState(), 2);
}

TEST_F(MinuteWorkTest, NetworkToolWindowSkipsThePeriodAndTheCountStartsAgain) {
  Publish(1, 5);
  SetActivityMask(1);
  // Four of the five minutes pass with nothing due, so the window opens just ahead of the decision
  // at minute 5.
  EXPECT_TRUE(RunMinutes(4).empty());
  Sibling("Tv Net");
  EXPECT_TRUE(RunMinutes(1).empty());  // the decision minute
  CloseSibling("Tv Net");
  // The skipped decision is not made up for at minute 6: the count began again at 5, which puts
  // the next starts at 10 and 15.
  EXPECT_EQ(RunMinutes(10), (std::vector<int>{10, 15}));
}

TEST_F(MinuteWorkTest, FirstStartPeriodEndsOnThe1441stMinute) {
  Publish(1, 1);
  SetFirstStartState(1);
  // 1440 minutes are 24 hours; the last of them still belongs to the period, so neither the state,
  // the cleanup flag nor the ini may have changed yet.
  RunMinutes(1440);
  EXPECT_EQ(FirstStartState(), 1);
  EXPECT_FALSE(FirstStartCleanup());
  EXPECT_EQ(ReadIni(Paths().MainIniPath, "System5", "FirstStartV14"), "<missing>");

  RunMinutes(1);
  EXPECT_EQ(FirstStartState(), 2);
  EXPECT_TRUE(FirstStartCleanup());
  EXPECT_EQ(ReadIni(Paths().MainIniPath, "System5", "FirstStartV14"), "2");

  // Once over it stays over, and a consumed cleanup is not raised again.
  SetFirstStartCleanup(false);
  // More than another 1441 minutes, so a count that had begun again would reach its end and raise
  // the flag.
  RunMinutes(2000);
  EXPECT_FALSE(FirstStartCleanup());
}

TEST_F(MinuteWorkTest, NoFirstStartPeriodUnlessItWasOneAtStartUp) {
  for (int state : {0, 2}) {
    ResetPanelState();
    SetFirstStartState(state);
    // Runs past minute 1441, where a period wrongly counted from state 0 or 2 would end and write
    // the ini.
    RunMinutes(1500);
    EXPECT_EQ(FirstStartState(), state);
    EXPECT_FALSE(FirstStartCleanup());
    EXPECT_EQ(ReadIni(Paths().MainIniPath, "System5", "FirstStartV14"), "<missing>");
  }
}

// --- timers -----------------------------------------------------------------

TEST_F(PanelTest, TickAndBroadcastRunFromCreationAndMinuteTimerOnlyWhenAlways) {
  for (int always : {0, 1}) {
    Settings s = BaseSettings();
    s.AutoBackupAlways = always;
    PublishSettings(s);
    CreatePanel();
    // KillTimer succeeds only for a timer that is armed.
    EXPECT_TRUE(KillTimer(panel, 101));
    EXPECT_TRUE(KillTimer(panel, 102));
    EXPECT_EQ(KillTimer(panel, 104) != FALSE, always == 1);
    EXPECT_FALSE(KillTimer(panel, 106));
    // The next round needs a new window, since timers are armed at creation and the checks above
    // have just killed this one's.
    DestroyWindow(panel);
    panel = nullptr;
  }
}

TEST_F(PanelTest, MainProgramStartedArmsTheMinuteTimerThirtySecondsLater) {
  CreatePanel();
  StopTimers();
  ArmBackupStartTimer();
  // SendMessageA returns after the handler is done, so the two checks below see its finished work
  // without the wait.
  SendMessageA(panel, WM_TIMER, 106, 0);  // the 30 seconds are over
  EXPECT_FALSE(KillTimer(panel, 106));    // once only
  EXPECT_TRUE(KillTimer(panel, 104));
}

// --- the clock --------------------------------------------------------------

TEST_F(PanelTest, TickShowsTheClockAndLeavesStatusTextsAlone) {
  CreatePanel();
  StopTimers();
  SYSTEMTIME t = MakeTime(2014, 7, 22, 8, 15, 3);
  PinLocalNow(&t);
  PanelTick(panel);
  EXPECT_EQ(ItemText(IDC_PANEL_DATE), "2014.07.22");
  EXPECT_EQ(ItemText(IDC_PANEL_TIME), "08:15:03");
  EXPECT_EQ(ClockLocalTime().wSecond, 3);

  // A status owns the lines while PanelBusy is set.
  SetPanelBusy(true);
  SetDlgItemTextA(panel, IDC_PANEL_DATE, "TAVRO DoR Starting...");
  SetDlgItemTextA(panel, IDC_PANEL_TIME, "Index - PHONE.DB");
  // A new second makes a redraw due, so unchanged lines show that PanelBusy held it back.
  t = MakeTime(2014, 7, 22, 8, 15, 4);
  PinLocalNow(&t);
  PanelTick(panel);
  EXPECT_EQ(ItemText(IDC_PANEL_DATE), "TAVRO DoR Starting...");
  EXPECT_EQ(ItemText(IDC_PANEL_TIME), "Index - PHONE.DB");
  EXPECT_EQ(ClockLocalTime().wSecond, 4);  // the time is still kept

  // The first tick after the status draws the clock, within the same second.
  SetPanelBusy(false);
  PanelTick(panel);
  EXPECT_EQ(ItemText(IDC_PANEL_TIME), "08:15:04");

  // Within one second the lines are not rewritten.
  SetDlgItemTextA(panel, IDC_PANEL_TIME, "marker");
  PanelTick(panel);
  EXPECT_EQ(ItemText(IDC_PANEL_TIME), "marker");
}

TEST_F(PanelTest, FirstTickDrawsTheClockAtSecondZero) {
  CreatePanel();
  StopTimers();
  // Second 0 is the awkward value: a remembered second that simply began at 0 would make the first
  // tick look already drawn.
  const SYSTEMTIME t = MakeTime(2033, 12, 31, 23, 59, 0);
  PinLocalNow(&t);
  PanelTick(panel);
  EXPECT_EQ(ItemText(IDC_PANEL_DATE), "2033.12.31");
  EXPECT_EQ(ItemText(IDC_PANEL_TIME), "23:59:00");
}

}  // namespace
