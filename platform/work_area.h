// The desktop work area (the screen less the task bar), which the panel docks
// into. Tests pin it, because under a bare X server nothing moves the task bar.
#pragma once

#include <windows.h>

// The current work area in screen pixels, or the pinned one.
RECT ReadWorkArea();

// ---- Test seams ----------------------------------------------------------
// Pins the value ReadWorkArea returns; nullptr releases the pin.
void PinWorkArea(const RECT* area);
