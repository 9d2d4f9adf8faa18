/*
 * Remembers the last instance registered and compares later calls with it; nothing here draws or
 * subclasses a window, and unregistering another instance changes nothing.
 */
#include "platform/ctl3d.h"

#include <commctrl.h>

namespace {
HINSTANCE registered = nullptr;
}

BOOL Ctl3dRegister(HINSTANCE instance) {
  registered = instance;
  return TRUE;
}

BOOL Ctl3dAutoSubclass(HINSTANCE instance) { return registered == instance; }

BOOL Ctl3dColorChange() { return TRUE; }

BOOL Ctl3dSubclassDlg(HWND dialog, WORD) { return dialog != nullptr; }

BOOL Ctl3dUnregister(HINSTANCE instance) {
  if (registered != instance) return FALSE;
  registered = nullptr;
  return TRUE;
}
