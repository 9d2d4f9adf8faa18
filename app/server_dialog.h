// The server copy-back dialog ("DLG_RESTORE_SERVER") of a client station:
// it polls whether the server's main program runs and starts the copy-back.
#pragma once

#include <windows.h>

INT_PTR RunServerRestoreDialog(HWND owner);
INT_PTR CALLBACK ServerRestoreDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

void SetServerRestoreControls(HWND dialog, bool enable);

// The open server dialog's window, or nullptr (owner of its message boxes).
HWND ServerRestoreWindow();
// The server poll (timer 107): re-arms the timer at 5 s, reads the server's
// "VudurOdAActive" (default 1) and unlocks or locks the check box 122.
void PollServerMain(HWND dialog);
