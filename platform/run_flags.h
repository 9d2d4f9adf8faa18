// The process-wide run flags shared by the user-interface thread and the
// single worker (backup or restore run).
//
// BackupBusy, RestoreBusy and MainWarned live in one atomic word so that a
// worker's start test ("none of these set, then set mine") is one
// compare-and-swap: fifty threads started together make one run.
#pragma once

bool BackupBusy();
bool RestoreBusy();
bool MainWarned();
void SetMainWarned(bool on);
void MarkBackupBusy(bool on);
void MarkRestoreBusy(bool on);

// Backup guard: if BackupBusy, RestoreBusy and MainWarned are all clear, set
// BackupBusy and return true; otherwise change nothing and return false.
bool TryBeginBackup();
// Restore guard: if RestoreBusy and BackupBusy are clear, set RestoreBusy.
bool TryBeginRestore();

// Plain flags of the shell (32-bit, read and written whole).
bool PanelBusy();
void SetPanelBusy(bool on);
bool RestartPending();
void SetRestartPending(bool on);
bool IndexRunPending();
void SetIndexRunPending(bool on);
bool FirstStartCleanup();
void SetFirstStartCleanup(bool on);
bool RestoreServerRequested();
void SetRestoreServerRequested(bool on);

// The sibling programs that run, as bits of the ActivityMask.
enum ActivityBit : unsigned {
  kMainProgramActive = 1,
  kConfigurationActive = 2,
  kEventListActive = 4,
};
unsigned ActivityMask();
void SetActivityMask(unsigned mask);

// ---- Test seams ----------------------------------------------------------
void ResetRunFlags();  // everything back to 0
