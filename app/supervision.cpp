// Placeholder until supervision lands.
#include "app/supervision.h"

void PollSiblings(HWND) {}
void UpdateTrayIcon(HWND, int, const char*) {}
void BroadcastTime() {}
void ClockJumpTest() {}
const char* TrayIconName(unsigned) { return "IDI_NULL"; }
void BuildTooltip(unsigned, char* out, unsigned size) { if (size) out[0] = 0; }
void LaunchIndexTool(HWND) {}
void LaunchMainProgram(HWND) {}
void LaunchConfiguration(HWND) {}
void LaunchEventList(HWND) {}
