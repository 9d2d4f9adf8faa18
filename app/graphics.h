// The brush, icons and bitmaps loaded at start-up and released at teardown.
#pragma once

#include <windows.h>

// A load that failed: the name of what could not be made (a resource name,
// or "black brush") and the system's code, which is 0 when the system gave
// no reason. item nullptr: everything was loaded.
struct GraphicsFailure {
  const char* item;
  DWORD code;
};

// Creates the black brush and loads the eight icons and the eleven bitmaps.
// When one cannot be made, what was made before it is released again and the
// first failure is returned.
GraphicsFailure LoadGraphics(HINSTANCE instance);
// Deletes the brush and the bitmaps. The icons are the module's shared icons
// (LoadIcon): they live as long as the module and are only forgotten here.
void ReleaseGraphics();

HBRUSH BlackBrush();
HICON IconByName(const char* name);     // one of the eight tray icons
HBITMAP BitmapByName(const char* name); // one of the eleven faces
