// A fresh installation per test with tvstart.exe started in its Programs
// directory; everything started is ended again, whatever the test did.
#pragma once

#include <gtest/gtest.h>

#include "tests/harness/harness.h"
#include "tests/support/test_support.h"

struct EndToEnd : ::testing::Test {
  TempDir dir;
  Installation inst;
  Process tvstart;
  HWND control = nullptr;

  void SetUp() override { EndEverything(); }
  void TearDown() override { EndEverything(); }

  // Lays out the installation and starts tvstart; true once its
  // ControlWindow and panel exist. Waiting for the panel matters: a box
  // opened by a notice before the panel's one-shot timer has fired would
  // have the panel open inside the box's own loop.
  bool Start(bool withWorkDir = true) {
    inst = MakeInstallation(dir.path, withWorkDir);
    if (!inst.error.empty()) {
      ADD_FAILURE() << inst.error;
      return false;
    }
    tvstart = StartTvStart(inst);
    control = WaitForWindow("TAVRO Start", nullptr, tvstart.id);
    return control && WaitUntil([&] { return PanelOf(tvstart.id) != nullptr; });
  }
};
