// The records a backup run works on.
//
// BackupRunThread builds one BackupRun and hands it by reference to every
// step, primitive and pruning procedure: a reader of a step sees in its
// arguments all it depends on. A step fills the job's fields it relies on,
// then calls a primitive.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "backup/listing.h"
#include "core/settings.h"
#include "platform/file_look.h"
#include "platform/staging.h"

struct CopyJob {
  std::string StepLabel;   // e.g. "[0] Data"
  std::string SourceDir;   // ends with a backslash
  std::string Pattern;     // e.g. "*.db"
  std::string DestDir;     // no trailing backslash
  std::string SourceFile;  // during a scan first the search path
  std::string DestFile;
  bool CopyShown = false;  // a copy was attempted since last cleared
  WIN32_FIND_DATAA scan{}; // the scan entry in hand
  // DestDir as listed once when the scan in hand began: it answers every
  // "is the copy older?" and "does the name exist?" of the scan.
  DirectoryListing destListing;
  // DestFile as the last CheckCopy found it (none: it could not tell),
  // handed to the copy that follows so that it need not look the name up
  // again: on a share each look-up is one more round trip, and under Wine a
  // look-up of a name that is not there yet reads the whole directory.
  std::optional<FileLook> destLook;
};

struct RunContext {
  int CurrentTarget = 0;
  uint32_t RunTime = 0;    // seconds value of the run's start
  SYSTEMTIME RunDate{};    // local date and time of the run's start
  int StepResult = 1;
  std::string RunMessage;  // latest caption or log text, at most 1003 chars
  StagingArea staging;     // where the run's copies staged, swept at its end
};

// One backup run.
struct BackupRun {
  // Taken once, when the run loads its settings: a reload during the run
  // changes nothing under its steps; the next run sees it.
  std::shared_ptr<const Settings> settings;
  RunContext context;
  CopyJob job;
  bool FullSetCopied = false;  // the account step copied a file of the full set
  std::optional<FileLook> iniSeen;  // the ini as the run last saw it, for its own writes
};

// A run on the settings given (a test's or the published ones).
BackupRun MakeBackupRun(std::shared_ptr<const Settings> settings);

// The target's directory (ROOT) of CurrentTarget; "" for an unused slot.
const std::string& CurrentRoot(const BackupRun& run);
