// Supervision of the suite's programs: the activity mask, the launch buttons,
// the tray icon, the clock broadcast and the launches.
#pragma once

#include <windows.h>

void PollSiblings(HWND panel);
void UpdateTrayIcon(HWND panel, int action, const char* icon);  // 0 add, 1 change, 2 delete
// Adds the icon again, with the picture and tooltip of the current
// ActivityMask: for a shell that has restarted and lost it.
void AddTrayIconAgain(HWND panel);
void BroadcastTime();
void ClockJumpTest();
const char* TrayIconName(unsigned mask);
void BuildTooltip(unsigned mask, char* out, unsigned size);

void LaunchIndexTool(HWND owner);
void LaunchMainProgram(HWND owner);
void LaunchConfiguration(HWND owner);
void LaunchEventList(HWND owner);

// Tests: PreviousClockTime back to 0.
void ResetSupervision();
