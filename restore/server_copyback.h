// The server copy-back dialog ("DLG_RESTORE_SERVER") of a client station.
#pragma once

#include <windows.h>

#include <string>

INT_PTR RunServerRestoreDialog(HWND owner);
INT_PTR CALLBACK ServerRestoreDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// ProgramDir less its last nine characters; "" when it has nine or fewer.
std::string ClientRoot();

bool CopyBackDailyToServer();
bool CopyBackLogToServer();
bool CopyBackInfoToServer();
void SetServerRestoreControls(HWND dialog, bool enable);
