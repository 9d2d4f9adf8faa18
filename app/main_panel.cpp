// Placeholder until the panel lands: a bare dialog so the program runs.
#include "app/main_panel.h"

namespace {
HWND panelWindow = nullptr;
int firstStart = 0;
}

INT_PTR CALLBACK MainPanelProc(HWND panel, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) { panelWindow = panel; return FALSE; }
  if (message == WM_CLOSE) { panelWindow = nullptr; EndDialog(panel, 1); return TRUE; }
  return FALSE;
}

INT_PTR RunMainPanel(HWND owner) {
  return DialogBoxParamA(GetModuleHandleA(nullptr), "DLG_MAIN", owner, MainPanelProc, 0);
}

HWND MainPanelWindow() { return panelWindow; }
void SetPanelItemText(int id, const char* text) { if (panelWindow) SetDlgItemTextA(panelWindow, id, text); }
void DockPanel(HWND, bool) {}
void PanelTick(HWND) {}
void MinuteWork(HWND) {}
void ArmBackupStartTimer() {}
void SetFirstStartState(int state) { firstStart = state; }
int FirstStartState() { return firstStart; }
void InstallPanelOutlets() {}
