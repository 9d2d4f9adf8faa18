// The real "DLG_MAIN" from the real resources, created modeless so a test can
// drive it with messages and call its timers' work directly; windows of the
// suite's classes registered by the test stand in for the suite's programs.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "tests/support/test_support.h"

struct ReceivedNotice {
  std::string windowClass;
  WPARAM code;
  LPARAM value;
};

// Windows of "TAVRO DoR", "TAVRO ZorEz", "TAVRO List" or "Tv Net".
HWND CreateSibling(const char* windowClass);

// Dispatches the WM_USER notices posted to the siblings and returns them in
// the order they arrived (and forgets them).
std::vector<ReceivedNotice> TakeNotices();

// Runs the thread's messages until done() or about ten seconds have passed.
bool PumpUntil(bool (*done)(void*), void* context);

struct PanelTest : ::testing::Test {
  TempDir dir;
  OutletRecorder outlets;
  HWND panel = nullptr;
  std::vector<HWND> siblings;
  RECT area{0, 0, 1280, 994};

  void SetUp() override;
  void TearDown() override;

  // Settings with the WorkDir below the temporary directory.
  Settings BaseSettings() const;
  void CreatePanel();
  // Timers stopped, so only what a test calls runs.
  void StopTimers();
  HWND Sibling(const char* windowClass);
  void CloseSibling(const char* windowClass);
  HWND Item(int id) const { return GetDlgItem(panel, id); }
  std::string ItemText(int id) const;
};
