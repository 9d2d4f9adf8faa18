// A working directory and backup targets in a fresh temporary directory, the
// run context of a backup run, and readers for what the steps leave behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/copy.h"
#include "core/settings.h"
#include "tests/support/test_support.h"

constexpr unsigned kFirstStem = 1406016000;  // 2014-07-22 08:00:00 local

struct EngineTest : ::testing::Test {
  TempDir dir;
  OutletRecorder outlets;
  std::string work;  // the WorkDir
  std::string root;  // target 0
  Settings settings;
  BackupRun run;  // what the steps under test work on

  void SetUp() override;
  void TearDown() override;

  // Publishes settings after a test changed them.
  void Publish() { run.settings = PublishSettings(settings); }
  // The run context of a run at the given stem and local date.
  void SetRun(int target, unsigned stem, const SYSTEMTIME& date);
  // Creates the directories a run's tree would hold for a target.
  void MakeTree(const std::string& target, const SYSTEMTIME& date);

  // Texts of the entries of "backup.log", without their time stamps.
  std::vector<std::string> LogTexts() const;
  // Captions of the message boxes shown so far.
  std::vector<std::string> BoxCaptions() const;
  // Number of boxes whose caption and text contain both pieces.
  int CountBoxes(const std::string& caption, const std::string& textPart) const;
};

// A file with the given content and last-write time (0 keeps the current).
void WriteFileAt(const std::string& path, const std::string& content, uint64_t time);
// A time stamp some seconds after a fixed base, for ordering live files.
uint64_t TimeAt(int seconds);
