// The archive dialog's lists: its combo boxes 108 (targets), 109, 112 and
// 115 (the snapshots of the chosen target) filled from the catalogue.
#pragma once

#include <windows.h>

void FillTargetList(HWND dialog);
int SelectedTargetIndex(HWND dialog);
void FillSnapshotList(HWND dialog, int list);
void RefreshSnapshotLists(HWND dialog);
