// A rectangle of the screen saved as a 24-bit BMP file: what the operator
// sees there, read back from the screen itself. For the demo's pictures of
// the program's windows and the end-to-end tests' picture of the desktop
// when a wait fails.
#pragma once

#include <windows.h>

bool SaveScreenPicture(const RECT& area, const char* file);
