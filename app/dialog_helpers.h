// Small helpers the program's dialogs share.
#pragma once

#include <windows.h>

// Enables or disables a dialog item; an item already in that state is left
// alone (the panel's poll runs ten times a second, and every call costs a
// message).
void EnableItem(HWND dialog, int id, bool enable);

// The bold heading font of the archive and server dialogs: height 13, weight
// 700, "MS Sans Serif". The dialog deletes it when it closes.
HFONT CreateHeadingFont();
// Deletes the heading font, once: font is null afterwards.
void DeleteHeadingFont(HFONT& font);
// Puts the heading font on the given items, with redraw.
void SetHeadingFont(HWND dialog, HFONT font, const int* ids, int count);

// A run or copy-back disabled the button that was pressed, which took the
// focus with it; without a focus the dialog would not see Escape any more.
// Gives the focus to the dialog's Exit button when nothing has it.
void FocusBackToExit(HWND dialog, int exitId);
