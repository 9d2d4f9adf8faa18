// The backup run: one pass over the ten targets on a worker thread.
#pragma once

#include <windows.h>

// Thread procedure; the argument (the panel's window) is not used.
DWORD WINAPI BackupRunThread(LPVOID panel);

// Starts BackupRunThread detached; false when the thread could not start.
bool StartBackupRun(HWND panel);

void SetBackupBusy(bool on);
void WriteLastBackupTime();

// The free-space test of the target with index t (1 passes, 0 fails).
int FreeSpaceTest(int target);
