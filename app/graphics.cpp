#include "app/graphics.h"

#include <cstring>

#include "res/resource_names.h"

namespace {

// The icons are kept in the TrayIconSet's order, the faces in kFaces'.
constexpr int kIcons = kTrayIconCount;
constexpr int kBitmaps = kFaceCount;

HBRUSH blackBrush = nullptr;
HICON icons[kIcons] = {};
HBITMAP bitmaps[kBitmaps] = {};

// What was made before the failing call goes again.
GraphicsFailure FailedAt(const char* item, DWORD code) {
  ReleaseGraphics();
  return GraphicsFailure{item, code};
}

}  // namespace

GraphicsFailure LoadGraphics(HINSTANCE instance) {
  ReleaseGraphics();  // a second load replaces the first
  SetLastError(ERROR_SUCCESS);
  blackBrush = CreateSolidBrush(RGB(0, 0, 0));
  if (!blackBrush) return FailedAt("black brush", GetLastError());
  // The window class's icon (the set's last) first, then the set from its
  // start: a module without the pictures is named by the class's icon.
  for (int k = 0; k < kIcons; ++k) {
    const int i = (k + kIcons - 1) % kIcons;
    // Cleared first: a load can fail without a code of its own, and a code
    // an earlier call left must not be taken for its reason.
    SetLastError(ERROR_SUCCESS);
    icons[i] = LoadIconA(instance, kTrayIconSet[i]);
    if (!icons[i]) return FailedAt(kTrayIconSet[i], GetLastError());
  }
  for (int i = 0; i < kBitmaps; ++i) {
    SetLastError(ERROR_SUCCESS);
    bitmaps[i] = LoadBitmapA(instance, kFaces[i]);
    if (!bitmaps[i]) return FailedAt(kFaces[i], GetLastError());
  }
  return GraphicsFailure{nullptr, 0};
}

void ReleaseGraphics() {
  for (HBITMAP& b : bitmaps) {
    if (b) DeleteObject(b);
    b = nullptr;
  }
  // Shared icons: DestroyIcon is not for them.
  for (HICON& i : icons) i = nullptr;
  if (blackBrush) DeleteObject(blackBrush);
  blackBrush = nullptr;
}

HBRUSH BlackBrush() { return blackBrush; }

HICON IconByName(const char* name) {
  for (int i = 0; i < kIcons; ++i)
    if (std::strcmp(kTrayIconSet[i], name) == 0) return icons[i];
  return nullptr;
}

HBITMAP BitmapByName(const char* name) {
  for (int i = 0; i < kBitmaps; ++i)
    if (std::strcmp(kFaces[i], name) == 0) return bitmaps[i];
  return nullptr;
}
