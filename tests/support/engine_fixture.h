// The engine tests' installation: a fresh temporary directory holding the
// ProgramDir (ini files and logs), a WorkDir (with Data\Log and Info) and the
// usual target 0, the outlets recorded, the clock pinned to 2014-07-22
// 08:15:03, every run flag and step result cleared, and the record a backup
// run would hand its steps (target 0, stem kFirstStem, 2014-07-22 08:00).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "backup/copy.h"
#include "core/settings.h"
#include "tests/support/test_support.h"

constexpr unsigned kFirstStem = 1406016000;  // 2014-07-22 08:00:00 local

struct EngineTest : ::testing::Test {
  TempDir dir;
  OutletRecorder outlets;
  std::string program;  // ProgramDir, lower-cased as the program has it
  std::string work;     // WorkDir: ProgramDir\work
  std::string root;     // target 0: ProgramDir\backup
  Settings settings;    // what Publish() publishes: WorkDir and target 0 to start with
  BackupRun run;        // what the steps and primitives under test work on

  void SetUp() override;
  void TearDown() override;

  std::string Ini() const;
  std::string BackupLog() const;  // "" while there is none

  // Publishes settings and gives them to run.
  void Publish();
  // Settings as a run would load them: WorkDir, the targets, no free-space
  // test; published and given to run.
  void PublishTargets(const std::vector<std::string>& targets);
  // The ini files a run loads: [Directory] Dir, Backup, Backup_n, and the
  // free-space switch off unless a test turns it on.
  void WriteTargets(const std::vector<std::string>& targets, int freeSpaceCheck = 0, int limitMb = 100);
  // A WorkDir with a file in every category and the 24 account files.
  void FillWorkDir();
  // The run context of a run at the given stem and local date.
  void SetRun(int target, unsigned stem, const SYSTEMTIME& date);
  // Creates the directories a run's tree would hold for a target.
  void MakeTree(const std::string& target, const SYSTEMTIME& date);

  // What the run showed and logged.
  int BoxesContaining(const std::string& text) const;
  int LogLinesContaining(const std::string& text) const;
  std::vector<std::string> LogTexts() const;     // "backup.log" entries without their time stamps
  std::vector<std::string> BoxCaptions() const;  // captions of the boxes shown so far
  // Number of boxes whose caption and text contain both pieces.
  int CountBoxes(const std::string& caption, const std::string& textPart) const;
};

// Every file a full work directory holds, relative to the WorkDir.
const std::vector<std::string>& CategoryFiles();

// Sets a file's last-write time to base + offset seconds.
void Touch(const std::string& path, int offsetSeconds);
extern const uint64_t kBaseTime;  // 2014-07-01 00:00 UTC as a file time

// A file with the given content and last-write time (0 keeps the current).
void WriteFileAt(const std::string& path, const std::string& content, uint64_t time);
// A time stamp some seconds after 2014-07-22 06:00 UTC, for ordering live files.
uint64_t TimeAt(int seconds);

// The full thread run, on the calling thread.
void RunBackupOnce();
