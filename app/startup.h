// The program entry's steps, from the 3-D controls to the message loop.
#pragma once

#include <windows.h>

// The exit code of a start that failed at one of its steps; the operator has
// been told in one box which step and why.
inline constexpr int kStartFailedExitCode = 1;

// Returns 0 when another copy already runs or the panel has closed, and
// kStartFailedExitCode when a step of start-up failed.
int ProgramEntry(HINSTANCE instance, int showCommand);

// Points the engine's outlets at the program's windows.
void InstallApplicationOutlets();

// The last steps of the start, made when the panel opens: its broadcast
// timer, its minute timer (when AutoBackupAlways is set) and its tick timer.
// False when one cannot be armed; the panel then closes without showing.
bool ArmPanelTimers(HWND panel);
// Tells the operator, in the one box of a failed start, why the panel could
// not start; the program then ends with kStartFailedExitCode.
void TellFailedStart();

// ---- Test seams ----

// The steps of start-up whose failure ends the program.
enum class StartupStep {
  kNone,
  kCurrentDirectory,
  kGraphics,
  kWindowClass,
  kControlWindow,
  kPanelTimer,  // the ControlWindow's timer that opens the panel
  kBroadcastTimer,
  kMinuteTimer,  // a step only when AutoBackupAlways is set
  kTickTimer,
};

// Makes that step fail with the code, as its platform call would, without
// making the call; kNone lets every step make its call again.
void FailStartupStep(StartupStep step, DWORD code);
