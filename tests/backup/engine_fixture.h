// A fresh installation per test: ProgramDir (ini files and logs) in a
// temporary directory, a WorkDir below it, the outlets recorded, the clock
// pinned to 2014-07-22 08:15:03 and every run flag and step result cleared.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/copy.h"
#include "tests/support/test_support.h"

struct EngineTest : ::testing::Test {
  TempDir dir;
  OutletRecorder outlets;
  std::string program;  // ProgramDir
  std::string work;     // WorkDir
  std::string root;     // the usual target 0
  BackupRun run;        // what the steps and primitives under test work on

  void SetUp() override;
  void TearDown() override;

  std::string Ini() const;
  std::string BackupLog() const;  // "" while there is none
  // Settings as the run would load them (WorkDir, the targets), published
  // and taken by run.
  void PublishTargets(const std::vector<std::string>& targets);
  // The ini files a run loads: [Directory] Dir, Backup, Backup_n, and the
  // free-space switch off unless a test turns it on.
  void WriteTargets(const std::vector<std::string>& targets, int freeSpaceCheck = 0, int limitMb = 100);
  // A WorkDir with a file in every category and the 24 account files.
  void FillWorkDir();
  // Entries of boxes and log lines containing text.
  int BoxesContaining(const std::string& text) const;
  int LogLinesContaining(const std::string& text) const;
};

// Every file a full work directory holds, relative to the WorkDir.
const std::vector<std::string>& CategoryFiles();

// Sets a file's last-write time to base + offset seconds.
void Touch(const std::string& path, int offsetSeconds);
extern const uint64_t kBaseTime;  // 2014-07-01 00:00 UTC as a file time

// The full thread run, on the calling thread.
void RunBackupOnce();
