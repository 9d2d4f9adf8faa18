// Supervision of the suite's programs: the activity mask, the launch buttons,
// the tray icon, the clock broadcast and the launches.
#pragma once

#include <windows.h>

// What the tray is asked to do with the program's icon.
enum TrayAction { kTrayAdd = 0, kTrayChange = 1, kTrayDelete = 2 };

void PollSiblings(HWND panel);
void UpdateTrayIcon(HWND panel, TrayAction action, const char* icon);
// Adds the icon again, with the picture and tooltip of the current
// ActivityMask: for a shell that has restarted and lost it.
void AddTrayIconAgain(HWND panel);
void BroadcastTime();
// now: the local time the tick read, once for all its work.
void ClockJumpTest(const SYSTEMTIME& now);
const char* TrayIconName(unsigned mask);
void BuildTooltip(unsigned mask, char* out, unsigned size);

// The start of the main program the way this station does it: the re-index
// tool first (its completion notice starts the program), or at once on a
// client, which has no local databases to re-index.
void StartMainProgramRoad();
void LaunchIndexTool();
void LaunchMainProgram();
void LaunchConfiguration();
void LaunchEventList();

// ---- Test seams ----------------------------------------------------------
void ResetSupervision();  // PreviousClockTime and the ini stamp back to their start
