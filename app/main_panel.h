// The main panel ("DLG_MAIN"): banner, clock, launch buttons, Archive and
// close button, docked to the bottom-right corner of the work area. Its
// timers drive everything periodic in the program.
#pragma once

#include <windows.h>

// Runs the panel as a modal dialog owned by the ControlWindow; returns
// kPanelClosed when it closed by its close rule, kPanelNotStarted when it
// could not arm its timers.
inline constexpr INT_PTR kPanelClosed = 1;
inline constexpr INT_PTR kPanelNotStarted = 2;
INT_PTR RunMainPanel(HWND owner);
INT_PTR CALLBACK MainPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);

// The panel's window while it exists, else nullptr.
HWND MainPanelWindow();

// Sets an item text of the panel (no effect while there is no panel). From a
// worker it waits until the user-interface thread has taken the text.
void SetPanelItemText(int id, const char* text);

// Arms one of the panel's periodic timers (kTickTimer, kBroadcastTimer,
// kMinuteTimer) with its period; false with the system's code when it fails.
bool ArmPanelTimer(HWND panel, UINT_PTR id, DWORD* code);

void DockPanel(HWND panel, bool force);
void PanelTick(HWND panel);     // timer 101
void MinuteWork(HWND panel);    // timer 104; also re-docks when the work area moved
void ArmBackupStartTimer();     // StartupProgress 255: timer 106, 30 s

// First-start state read at start-up from [System5] "FirstStartV14".
void SetFirstStartState(int state);
int FirstStartState();

// Installs the panel's outlets (progress text, status, launch buttons).
void InstallPanelOutlets();

// The clock texts of ClockLocalTime: date "%04d.%02d.%02d", time "%02d:%02d:%02d".
void FormatClockTexts(char* date, unsigned dateSize, char* time, unsigned timeSize);

// ---- Test seams ----------------------------------------------------------
// What the minute work calls to start a backup run (StartBackupRun unless a
// test puts an observer in; nullptr restores it).
void SetBackupStarter(bool (*starter)());
// The panel's counters, edges and first-start count back to their start values.
void ResetPanelState();
