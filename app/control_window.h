// The zero-size ControlWindow: owner of the panel, taskbar caption and status
// display, and the address of the suite's WM_USER notices.
#pragma once

#include <windows.h>

#include "platform/outlets.h"

// Each of these returns false with the system's code when its call fails.
bool RegisterControlClass(HINSTANCE instance, DWORD* code);
// Creates, places and shows the ControlWindow.
HWND CreateControlWindow(HINSTANCE instance, int showCommand, DWORD* code);
// Timer 100: the panel opens on its first tick.
bool ArmOpenPanelTimer(HWND window, DWORD* code);
HWND ControlWindow();
LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The ControlWindow's caption: kStatusIdle "TAVRO Start", kStatusMainStarting
// "TAVRO DoR Starting...", kStatusBackup "Create Backup..." (the last two
// also into the panel's date line). Other kinds change nothing.
void ShowStatus(HWND window, StatusKind kind);

// One WM_USER notice (wParam code, lParam sub-code).
void HandleNotice(HWND window, WPARAM code, LPARAM value);

// The stage text of StartupProgress 1..36, nullptr otherwise.
const char* StageText(LPARAM stage);
