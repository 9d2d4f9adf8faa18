// Our stand-in for the three-dimensional controls library. The 3-D look comes
// from the dialog styles and the common controls; these calls keep the
// start-up and dialog code in the shape the suite's programs share.
#pragma once

#include <windows.h>

BOOL Ctl3dRegister(HINSTANCE instance);
BOOL Ctl3dAutoSubclass(HINSTANCE instance);
BOOL Ctl3dColorChange();
BOOL Ctl3dSubclassDlg(HWND dialog, WORD controlKinds);
BOOL Ctl3dUnregister(HINSTANCE instance);

constexpr WORD CTL3D_ALL = 0xffff;
