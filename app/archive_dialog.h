// The archive dialog ("DLG_BACKUP"): backup targets, snapshot lists, the
// "Create Backup" and "Copy Back" commands.
#pragma once

#include <windows.h>

// Runs the dialog modally, owned by the panel. Returns the dialog's result.
INT_PTR RunArchiveDialog(HWND owner);
INT_PTR CALLBACK ArchiveDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The open dialog's window, or nullptr (restore runs reach its controls).
HWND ArchiveWindow();

// Installs the restore outlets (progress lines, controls, Copy Back locks)
// that reach the open dialog.
void InstallArchiveOutlets();
