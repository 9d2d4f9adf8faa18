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
  // A restore run locks the Copy Back buttons of its kind: kind 0 or 1 disables
  // 110 and 113 and clears 117 and 118; kind 2 disables 116 and clears 119.
  void (*LockCopyBack)(int kind);
};

Outlets& TheOutlets();

// ---- Test seams ----------------------------------------------------------
void ResetOutlets();  // back to the defaults
