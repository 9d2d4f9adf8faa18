// Restore runs: a chosen snapshot back into the WorkDir, after saving the
// current files into WorkDir\Error\YYYYMMDD\HHMMSS - KIND.
#pragma once

#include <windows.h>

#include <string>

#include "platform/safe_copy.h"

enum RestoreKind { kRestoreDaily = 0, kRestoreLog = 1, kRestoreInfo = 2 };

struct RestoreRequest {
  int Kind = kRestoreDaily;
  int Target = 0;     // BackupTarget slot 0..9
  char Stem[11] = {}; // ten-digit snapshot stem
};

// Sets RestoreBusy to !enable and enables or disables the archive controls.
void SetRestoreControls(bool enable);

// Creates the run's error directory for start time and kind; on success
// errDir holds its path.
bool CreateErrorDirectory(int kind, const SYSTEMTIME& start, std::string& errDir);

// The restore's copies stage through the caller's area, which it releases
// when its run ends.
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
