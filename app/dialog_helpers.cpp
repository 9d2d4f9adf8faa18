/*
 * Wraps small window calls so that the dialogs can use them without checking first: a missing
 * dialog, a null font or an existing focus turns the call into a no-op.
 */
#include "app/dialog_helpers.h"

void EnableItem(HWND dialog, int id, bool enable) {
  if (!dialog) return;
  HWND item = GetDlgItem(dialog, id);
  if ((IsWindowEnabled(item) != FALSE) != enable) EnableWindow(item, enable ? TRUE : FALSE);
}

HFONT CreateHeadingFont() {
  return CreateFontA(13, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
}

void DeleteHeadingFont(HFONT& font) {
  if (font) DeleteObject(font);
  font = nullptr;
}

void SetHeadingFont(HWND dialog, HFONT font, const int* ids, int count) {
  if (!font) return;
  for (int i = 0; i < count; ++i) SendDlgItemMessageA(dialog, ids[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void FocusBackToExit(HWND dialog, int exitId) {
  // GetFocus returns null when no window of this thread has the focus. The final TRUE marks wParam
  // as a window handle rather than a direction.
  if (!GetFocus()) SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, exitId)), TRUE);
}
