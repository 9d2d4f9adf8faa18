#include "tests/reliability/program_fixture.h"

#include <cstdio>

namespace {
constexpr DWORD kRunBound = 180000;  // bounds on waiting, never measured times
}  // namespace

void DesktopProgramTest::SetUp() {
  ReliabilityTest::SetUp();
  EndEverything();
}

void DesktopProgramTest::TearDown() {
  EndEverything();
  ReliabilityTest::TearDown();
}

bool DesktopProgramTest::Install() {
  const std::string root = Lower(program + "\\site");
  inst = MakeInstallation(root);
  EXPECT_EQ(inst.error, "");
  if (!inst.error.empty()) return false;
  work = root;
  targets = {root + "\\backup"};
  WriteIni(inst.mainIni, "Directory", "Backup", targets[0].c_str());
  WriteIni(inst.mainIni, "System5", "FreeDiskSpaceError", "0");
  WriteIni(inst.mainIni, "System5", "AutoBackup", "0");
  return true;
}

bool DesktopProgramTest::Start() {
  tvstart = StartTvStart(inst);
  return WaitForWindow("TAVRO Start", nullptr, tvstart.id) &&
         WaitUntil([&] { return PanelOf(tvstart.id) != nullptr; });
}

void DesktopProgramTest::AnswerBoxes() {
  // One box a call: a box is seen while it is still being set up, and is
  // read once it is ready.
  MessageBoxInfo box;
  if (MessageBoxesOf(tvstart.id).empty() || !WaitForMessageBox(tvstart.id, &box, 5000)) return;
  std::printf("box: %s / %s\n", box.caption.c_str(), box.text.c_str());
  AnswerMessageBox(box, IDOK);
  boxes.push_back(box);
}

HWND DesktopProgramTest::StartBackup() {
  HWND archive = FindTopWindow("#32770", "TAVRO Start - Archive - Backup", tvstart.id);
  if (!archive) {
    PostMessageA(PanelOf(tvstart.id), WM_COMMAND, MAKEWPARAM(104, BN_CLICKED), 0);
    archive = WaitForWindow("#32770", "TAVRO Start - Archive - Backup", tvstart.id);
  }
  stampBefore = LastBackupTime();
  if (archive) PostMessageA(archive, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0);
  return archive;
}

std::string DesktopProgramTest::LastBackupTime() const {
  return ReadIni(inst.mainIni, "System5", "LastBackupTime", "");
}

bool DesktopProgramTest::WaitForRunEnd() {
  HWND control = ControlWindowOf(tvstart.id);
  // A short run can begin and end between two looks at the caption; its
  // time stamp in the ini says it ran.
  const bool began = WaitUntil([&] {
    AnswerBoxes();
    return WindowText(control) == "Create Backup..." || LastBackupTime() != stampBefore;
  }, kRunBound);
  return began && WaitUntil([&] {
    AnswerBoxes();
    return WindowText(control) == "TAVRO Start";
  }, kRunBound);
}
