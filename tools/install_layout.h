// Lays out a suite installation the way a workstation has it, for the demo
// and the end-to-end tests:
//   ROOT\Programs   vuduroda.ini ([Directory] Dir=ROOT), tvnet.ini, stand-ins
//   ROOT\Data       the day's and an older event table (.db .px .mb)
//   ROOT\Data\Log   the month's log table; Data\CallerID, Data\Test texts
//   ROOT\Info       the 24 account database files
//   ROOT\Codetbl    *.ini, with Basic and Custom *.db; ROOT\Doit; ROOT\Bitmap
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct InstallLayout {
  std::string root;       // ROOT, no trailing backslash
  bool withWorkDir = true;  // false: no [Directory] Dir key at all
  std::string standInDir; // where the built stand-ins are; "" copies none
  SYSTEMTIME today{};     // names the day's and month's tables
};

// The suite programs the start-up manager starts (copied into Programs).
extern const char* const kStandInFiles[6];

// Every data file laid out, relative to ROOT (for checks and the demo).
std::vector<std::string> SampleDataFiles(const SYSTEMTIME& today);

// Returns "" on success, else what failed (with the system's error code).
std::string LayOutInstallation(const InstallLayout& layout);
