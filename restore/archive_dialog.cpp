// Placeholder until the archive dialog lands.
#include "restore/archive_dialog.h"

HWND ArchiveWindow() { return nullptr; }
void InstallArchiveOutlets() {}
INT_PTR RunArchiveDialog(HWND) { return 1; }
INT_PTR CALLBACK ArchiveDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
