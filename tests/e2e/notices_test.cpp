// The WM_USER notices the suite sends to the running program, observed from
// outside: the ControlWindow's caption, the panel's lines, message boxes,
// started programs and the settings file.
#include <cstdio>

#include "tests/e2e/e2e_fixture.h"

namespace {

constexpr char kIdle[] = "TAVRO Start";
constexpr char kStarting[] = "TAVRO DoR Starting...";

TEST_F(EndToEnd, StartupStagesShowTheStartingCaptionUntilTheStartEnds) {
  ASSERT_TRUE(Start());
  struct Step {
    WPARAM code;
    LPARAM value;
    const char* caption;
    const char* timeLine;  // nullptr: not looked at
  };
  const Step steps[] = {
      {296, 12, kStarting, "Index - PHONE.DB"},
      {296, 0, kStarting, "Index - PHONE.DB"},  // common steps only: the status stays
      {296, 36, kStarting, "Pack - TESTMODE.DB"},
      {296, 255, kIdle, nullptr},
      {296, 1, kStarting, "Default Directory and INI"},
      {296, 254, kIdle, nullptr},
      {296, 300, kStarting, nullptr},
      {295, 9, kIdle, nullptr},  // a warning without a box also ends the status
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(SendNotice(control, s.code, s.value)) << s.code << " " << s.value;
    EXPECT_EQ(WindowText(control), s.caption) << s.code << " " << s.value;
    HWND panel = PanelOf(tvstart.id);
    if (panel && s.timeLine) {
      EXPECT_EQ(ItemText(panel, 106), s.timeLine) << s.value;
      EXPECT_EQ(ItemText(panel, 110), kStarting) << s.value;
    }
  }
  EXPECT_TRUE(MessageBoxesOf(tvstart.id).empty());
}

TEST_F(EndToEnd, MainWarningsShowTheirBoxesOwnedByTheControlWindow) {
  ASSERT_TRUE(Start());
  struct Warning {
    LPARAM value;
    const char* text;
  };
  const Warning warnings[] = {
      {1, "Computer date has been changed.\nPlease check date & time and restart TAVRO DoR."},
      {4, "Event database error! (\\VUDURODA.v1\\DATA\\)\nPlease restart computer and run TAVRO DoR."},
      {5, "LOG database error! (\\VUDURODA.v1\\DATA\\LOG\\)\nPlease restart computer and run TAVRO DoR."},
      {6, "Account database error! (\\VUDURODA.v1\\INFO\\)\nPlease restart computer and run TAVRO DoR."},
      {7, "Account database error!\nPlease copy manual an older backup from \\INFO\\ directory to \\VUDURODA.v1\\INFO\\"},
  };
  for (const Warning& w : warnings) {
    ASSERT_TRUE(SendNotice(control, 296, 12));
    // Posted: the handler holds its reply until the box is answered.
    ASSERT_TRUE(PostNotice(control, 295, w.value));
    MessageBoxInfo box;
    ASSERT_TRUE(WaitForMessageBox(tvstart.id, &box)) << w.value;
    EXPECT_EQ(box.caption, "TAVRO DoR") << w.value;
    EXPECT_EQ(box.text, w.text) << w.value;
    EXPECT_EQ(box.owner, control) << w.value;
    EXPECT_EQ(MessageBoxesOf(tvstart.id).size(), 1u);
    // The status is cleared only after the box has gone.
    EXPECT_EQ(WindowText(control), kStarting) << w.value;
    ASSERT_TRUE(AnswerMessageBox(box, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return WindowText(control) == kIdle; })) << w.value;
  }
}

TEST_F(EndToEnd, WarningsWithoutABoxEndTheStatusAndThePowerRequestIsOnlyRecorded) {
  ASSERT_TRUE(Start());
  for (LPARAM value : {0, 2, 3, 8, 9}) {
    ASSERT_TRUE(SendNotice(control, 296, 12));
    // Handled to the end within the bound: nothing waits for an operator.
    ASSERT_TRUE(SendNotice(control, 295, value)) << value;
    EXPECT_TRUE(MessageBoxesOf(tvstart.id).empty()) << value;
    EXPECT_EQ(WindowText(control), kIdle) << value;
  }
  // 3 opens the power tool with "reboot"; the stand-in records and reboots nothing.
  EXPECT_TRUE(WaitUntil([&] { return RecordHas(inst, "tvpower", "request reboot"); }));
  int requests = 0;
  for (const std::string& line : StandInRecord(inst, "tvpower"))
    if (line.rfind("request", 0) == 0) ++requests;
  EXPECT_EQ(requests, 1);
}

TEST_F(EndToEnd, ReloadNoticesReadTheIniAgainOnlyWithSubCodeOne) {
  ASSERT_TRUE(Start());
  // Without [Directory] Dir a reload shows the working-directory warning:
  // the visible proof that the ini was read again.
  ASSERT_TRUE(WritePrivateProfileStringA("Directory", "Dir", nullptr, inst.mainIni.c_str()));
  struct Reload {
    WPARAM code;
    LPARAM value;
    bool reloads;
  };
  const Reload reloads[] = {{299, 0, false}, {300, 0, false}, {299, 2, false}, {299, 1, true}, {300, 1, true}};
  int netToolStarts = 0;
  for (const Reload& r : reloads) {
    if (!r.reloads) {
      ASSERT_TRUE(SendNotice(control, r.code, r.value)) << r.code << " " << r.value;
      EXPECT_TRUE(MessageBoxesOf(tvstart.id).empty()) << r.code << " " << r.value;
      continue;
    }
    ASSERT_TRUE(PostNotice(control, r.code, r.value));
    MessageBoxInfo box;
    ASSERT_TRUE(WaitForMessageBox(tvstart.id, &box)) << r.code;
    EXPECT_EQ(box.caption, inst.mainIni);
    EXPECT_EQ(box.text, "VUDURODA.V1 working directory is not exist! TvNet.exe");
    ASSERT_TRUE(AnswerMessageBox(box, IDOK));
    ++netToolStarts;
    EXPECT_TRUE(WaitUntil([&] {
      int n = 0;
      for (const std::string& line : StandInRecord(inst, "tvnet"))
        if (line.rfind("started", 0) == 0) ++n;
      return n == netToolStarts;
    })) << r.code;
  }
  // A reload with the key back in place is quiet again.
  WriteIni(inst.mainIni, "Directory", "Dir", inst.root.c_str());
  ASSERT_TRUE(SendNotice(control, 299, 1));
  EXPECT_TRUE(MessageBoxesOf(tvstart.id).empty());
}

TEST_F(EndToEnd, MainProgramThatSendsAWarningWaitsUntilTheOperatorAnswers) {
  ASSERT_TRUE(Start());
  SetStandInControl(inst, "tavro_1", "Script", "296:12,295:4,296:255");
  Process main = StartStandIn(inst, "tavro_1.exe");
  ASSERT_NE(WaitForWindow("TAVRO DoR", nullptr, main.id), nullptr);
  MessageBoxInfo box;
  ASSERT_TRUE(WaitForMessageBox(tvstart.id, &box));
  EXPECT_EQ(box.caption, "TAVRO DoR");
  EXPECT_TRUE(RecordHas(inst, "tavro_1", "sent 295 4"));
  EXPECT_FALSE(RecordHas(inst, "tavro_1", "replied 295 4"));
  // While it waits, the main program keeps its ini key up.
  EXPECT_EQ(ReadIni(inst.mainIni, "System5", "VudurOdAActive"), "1");

  ASSERT_TRUE(AnswerMessageBox(box, IDOK));
  EXPECT_TRUE(WaitUntil([&] { return RecordHas(inst, "tavro_1", "replied 296 255"); }));
  EXPECT_TRUE(RecordHas(inst, "tavro_1", "replied 295 4"));
  EXPECT_EQ(WindowText(control), kIdle);
}

}  // namespace

namespace {

TEST_F(EndToEnd, RestartRequestStartsTheIndexToolThenTheMainProgram) {
  ASSERT_TRUE(Start());
  SetStandInControl(inst, "tvindex", "Script", "296:10,296:254");
  SetStandInControl(inst, "tavro_1", "Script", "296:1,296:255");
  ASSERT_TRUE(SendNotice(control, 295, 2));
  EXPECT_TRUE(MessageBoxesOf(tvstart.id).empty());
  // No main program runs, so the restart follows: the re-index tool first,
  // and its completion notice starts the main program.
  EXPECT_TRUE(WaitUntil([&] { return RecordHas(inst, "tvindex", "replied 296 254"); }));
  EXPECT_NE(WaitForWindow("TAVRO DoR"), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return RecordHas(inst, "tavro_1", "replied 296 255"); }));
  EXPECT_EQ(WindowText(control), kIdle);
}

}  // namespace
