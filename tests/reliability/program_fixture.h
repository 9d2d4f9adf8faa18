// Scenarios with the real tvstart.exe: an installation below the scenario's
// directory (the WorkDir is its root, one backup target, no automatic
// backup), the program started in its Programs directory, backups pressed in
// the archive dialog, and every box it shows answered and kept.
#pragma once

#include <vector>

#include "tests/harness/harness.h"
#include "tests/reliability/reliability_fixture.h"

struct DesktopProgramTest : ReliabilityTest {
  Installation inst;
  Process tvstart;
  std::vector<MessageBoxInfo> boxes;  // every box answered, in order

  void SetUp() override;
  void TearDown() override;

  // Lays out the installation with its ini keys; false (with a failure) when
  // the layout failed.
  bool Install();
  // Starts the program; true once its ControlWindow and panel are there.
  bool Start();
  // Answers a box the program shows, so a report never stalls a run.
  void AnswerBoxes();
  // "Create Backup" in the archive dialog, opened from the panel's button.
  HWND StartBackup();
  // Waits for the run to begin and end, answering boxes meanwhile.
  bool WaitForRunEnd();
  // "LastBackupTime" of the ini: the stem of the last run.
  std::string LastBackupTime() const;

 private:
  std::string stampBefore;  // LastBackupTime when the last backup was pressed
};
