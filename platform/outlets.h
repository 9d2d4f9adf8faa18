// The engine's outlets: the only ways the backup and restore logic reaches the
// user interface. The application points them at the panel, the archive
// dialog and MessageBoxA; tests point them at recorders. Every entry has a
// safe default (no window: nothing shown; message box: MessageBoxA).
#pragma once

#include <windows.h>

// Who owns a message box the engine shows.
enum MessageOwner {
  kOwnerNone = 0,       // no owner (error reports, free-space warning)
  kOwnerControl = 1,    // the ControlWindow
  kOwnerArchive = 2,    // the archive dialog (restore confirmation)
  kOwnerServer = 3,     // the server copy-back dialog
};

// The Copy Back buttons a restore run locks while it runs: those of the two
// database lists (items 110 and 113, their check boxes 117 and 118) for a
// Daily or Log restore, that of the Info list (116, check box 119) for an
// Info restore.
enum class CopyBackButtons { kDatabases, kInfo };

// What the ControlWindow's caption (and the panel's date line) shows.
enum StatusKind {
  kStatusIdle = 0,          // "TAVRO Start"
  kStatusMainStarting = 1,  // "TAVRO DoR Starting..."
  kStatusBackup = 2,        // "Create Backup..."
};

struct Outlets {
  // Panel item 106 (step and progress texts).
  void (*ProgressText)(const char* text);
  // ShowStatus on the ControlWindow.
  void (*ShowStatus)(StatusKind kind);
  // SetBackupBusy's part on the panel: enable or disable items 101..103.
  void (*LaunchButtons)(bool enable);
  // A message box; returns the button pressed (IDOK, IDYES, IDNO ...).
  int (*MessageBox)(int owner, const char* text, const char* caption, unsigned type);
  // Archive list box 120: add a line; select makes it the selected line.
  void (*RestoreLine)(const char* text, bool select);
  // SetRestoreControls' part on the archive dialog: items 2, 101, 117, 118, 119.
  void (*RestoreControls)(bool enable);
  // A restore run disables the Copy Back buttons of its kind and clears
  // their check boxes.
  void (*LockCopyBack)(CopyBackButtons buttons);
};

Outlets& TheOutlets();

// ---- Test seams ----------------------------------------------------------
void ResetOutlets();  // back to the defaults
