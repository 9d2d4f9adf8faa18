// The brush, icons and bitmaps loaded at start-up and released at teardown.
#pragma once

#include <windows.h>

bool LoadGraphics(HINSTANCE instance);
void ReleaseGraphics();

HBRUSH BlackBrush();
HICON IconByName(const char* name);     // one of the eight tray icons
HBITMAP BitmapByName(const char* name); // one of the eleven faces
