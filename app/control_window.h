// The zero-size ControlWindow: owner of the panel, taskbar caption and status
// display, and the address of the suite's WM_USER notices.
#pragma once

#include <windows.h>

#include "platform/outlets.h"

bool RegisterControlClass(HINSTANCE instance);
HWND CreateControlWindow(HINSTANCE instance, int showCommand);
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
