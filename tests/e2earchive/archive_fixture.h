// A fresh installation per test with tvstart.exe started in its Programs
// directory, and the archive opened from the panel's button 104 as the
// operator opens it. Everything started is ended again, whatever happened.
#pragma once

#include <cstdlib>

#include "tests/e2earchive/archive_e2e.h"

// Ends everything started when a scope ends, also on a failed assertion.
struct EndAtExit {
  ~EndAtExit() { EndEverything(); }
};

struct ArchiveEndToEnd : ::testing::Test {
  TempDir dir;
  Installation inst;
  Process tvstart;
  HWND panel = nullptr;
  std::string workDir;  // as the program keeps it: lower-cased
  long quotient = 0;    // the program's "Time.Zone"

  void SetUp() override { EndEverything(); }
  void TearDown() override { EndEverything(); }

  // Whole hours of the system's bias, as the program stores them; known
  // before the start, so stems and "LastBackupTime" can be written first.
  static long SystemQuotient() {
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    return zone.Bias / 60;
  }

  bool Install(const std::string& root) {
    inst = MakeInstallation(root);
    if (!inst.error.empty()) {
      ADD_FAILURE() << inst.error;
      return false;
    }
    workDir = Lower(root);
    quotient = SystemQuotient();
    return true;
  }

  // Starts tvstart; true once its panel is up and it has stored its zone.
  bool Start() {
    tvstart = StartTvStart(inst);
    if (!WaitForWindow("TAVRO Start", nullptr, tvstart.id)) return false;
    if (!WaitUntil([&] { return (panel = PanelOf(tvstart.id)) != nullptr; })) return false;
    if (!WaitUntil([&] { return ReadIni(inst.mainIni, "System5", "Time.Zone") != "<missing>"; })) return false;
    EXPECT_EQ(std::atol(ReadIni(inst.mainIni, "System5", "Time.Zone").c_str()), quotient);
    return true;
  }

  // The panel's button 104; the archive is the modal dialog with its
  // caption, visible once its initialisation has run.
  HWND OpenArchive() {
    PostMessageA(panel, WM_COMMAND, MAKEWPARAM(104, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(panel, 104)));
    HWND archive = WaitForWindow("#32770", kArchiveCaption, tvstart.id);
    if (!archive || !WaitUntil([&] { return IsWindowVisible(archive) != FALSE; })) return nullptr;
    return archive;
  }

  HWND WaitForServerDialog() {
    HWND server = WaitForWindow("#32770", kServerCaption, tvstart.id);
    if (!server || !WaitUntil([&] { return IsWindowVisible(server) != FALSE; })) return nullptr;
    return server;
  }
};
