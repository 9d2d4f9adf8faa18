// The backup run: one pass over the ten targets on a worker thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "backup/copy.h"

// Thread procedure; its argument is not used. It builds the run's record
// (one settings snapshot, the run context, the copy job) and hands it to
// every step.
DWORD WINAPI BackupRunThread(LPVOID unused);

// Starts BackupRunThread detached; false when the thread could not start.
bool StartBackupRun();

void SetBackupBusy(bool on);
void WriteLastBackupTime(BackupRun& run);

// The free-space test of the run's target t (1 passes, 0 fails); freeMb
// receives the free megabytes it compared, when it compared any.
int FreeSpaceTest(const BackupRun& run, int target, uint32_t* freeMb = nullptr);
