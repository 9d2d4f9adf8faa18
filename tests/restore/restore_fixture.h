// A WorkDir and one backup target in a fresh temporary directory, settings
// published for them, the clock pinned and the outlets recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "restore/restore_run.h"
#include "tests/support/test_support.h"

struct RestoreFixture : ::testing::Test {
  TempDir root;
  OutletRecorder outlets;
  std::string work;    // the WorkDir
  std::string target;  // BackupTarget slot kSlot
  static constexpr int kSlot = 2;

  void SetUp() override;
  void TearDown() override;

  // Pins the run start and the time-zone quotient 0.
  void StartAt(const SYSTEMTIME& when);
  // Publishes settings with WorkDir and the target in slot kSlot.
  void Publish(int lastDailyBackupNo = 60);

  // Line texts as added, and those that were made the selected line.
  std::vector<std::string> LineTexts() const;
  std::vector<std::string> SelectedTexts() const;
  // restore.log as "Copy X|to Y" pairs, one per entry.
  std::vector<std::string> RestoreLogEntries() const;
};

// The request the archive dialog hands a restore run: the kind, the target
// slot and the snapshot's stem.
RestoreRequest RequestFor(RestoreKind kind, const std::string& stem, int target = RestoreFixture::kSlot);
// The same on the heap, as a worker takes it (the worker deletes it).
RestoreRequest* NewRequest(RestoreKind kind, const std::string& stem, int target = RestoreFixture::kSlot);

// Writes a database pair dir\stem.db and dir\stem.mb with the given bytes
// ("<stem>.db:<tag>" and "<stem>.mb:<tag>").
void WritePair(const std::string& dir, const std::string& stem, const std::string& tag);
std::string PairBytes(const std::string& stem, const char* extension, const std::string& tag);
