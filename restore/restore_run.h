// Restore runs: a chosen snapshot back into the WorkDir, after saving the
// current files into WorkDir\Error\YYYYMMDD\HHMMSS - KIND.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "core/settings.h"
#include "platform/safe_copy.h"

enum RestoreKind { kRestoreDaily = 0, kRestoreLog = 1, kRestoreInfo = 2 };

struct RestoreRequest {
  RestoreKind kind = kRestoreDaily;
  int target = 0;     // BackupTarget slot 0..9
  char stem[11] = {}; // ten-digit snapshot stem
};

// One restore run: what its helpers work on.
struct RestoreRun {
  std::shared_ptr<const Settings> settings;  // taken when the run starts
  RestoreRequest request;
  SYSTEMTIME start{};   // the run's local start: names its error directory
  std::string errDir;   // the error directory, once made
  StagingArea staging;  // where its copies staged, swept at its end
};

// Sets RestoreBusy to !enable and enables or disables the archive controls.
void SetRestoreControls(bool enable);

// Creates the run's error directory for its start and kind; on success
// run.errDir holds its path.
bool CreateErrorDirectory(RestoreRun& run);

// The restore's copy primitives, used by the copy-back too: they stage
// through the caller's area, which the caller releases when it ends.
bool CopyBackFile(StagingArea& staging, const char* source, const char* destination, bool showProgress);
bool CopyBackInfoFile(StagingArea& staging, const char* sourceDir, const char* destDir, const char* name,
                      bool showProgress);
bool CopyBackDatabasePair(StagingArea& staging, const char* sourceDir, const char* sourceStem,
                          const char* destDir, const char* destStem);

// Thread procedures; the argument is a RestoreRequest* allocated with new,
// which the worker deletes.
DWORD WINAPI DataRestoreWorker(LPVOID request);
DWORD WINAPI InfoRestoreWorker(LPVOID request);

// Starts the worker for the request's kind on a detached thread.
bool StartRestoreRun(const RestoreRequest& request);
