#include "app/graphics.h"

#include <cstring>

namespace {

const char* const kIconNames[] = {
    "TFULL", "IDI_NULL", "IDI_TSYS", "IDI_TCFG",
    "IDI_TLST", "IDI_TSYS_TCFG", "IDI_TSYS_TLST", "IDI_TCFG_TLST",
};
const char* const kBitmapNames[] = {
    "IDB_TSYS_1", "IDB_TSYS_2", "IDB_TCFG_1", "IDB_TCFG_2", "IDB_TLST_1", "IDB_TLST_2",
    "IDB_ARC_1", "IDB_ARC_2", "IDB_CLOSE_1", "IDB_CLOSE_2", "IDB_TST",
};
constexpr int kIcons = sizeof kIconNames / sizeof kIconNames[0];
constexpr int kBitmaps = sizeof kBitmapNames / sizeof kBitmapNames[0];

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
  blackBrush = CreateSolidBrush(RGB(0, 0, 0));
  if (!blackBrush) return FailedAt("black brush", GetLastError());
  for (int i = 0; i < kIcons; ++i) {
    icons[i] = LoadIconA(instance, kIconNames[i]);
    if (!icons[i]) return FailedAt(kIconNames[i], GetLastError());
  }
  for (int i = 0; i < kBitmaps; ++i) {
    bitmaps[i] = LoadBitmapA(instance, kBitmapNames[i]);
    if (!bitmaps[i]) return FailedAt(kBitmapNames[i], GetLastError());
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
    if (std::strcmp(kIconNames[i], name) == 0) return icons[i];
  return nullptr;
}

HBITMAP BitmapByName(const char* name) {
  for (int i = 0; i < kBitmaps; ++i)
    if (std::strcmp(kBitmapNames[i], name) == 0) return bitmaps[i];
  return nullptr;
}
