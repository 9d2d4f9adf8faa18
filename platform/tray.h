// The notification (tray) icon: hands the record to the shell and keeps the
// last one it handed over, because the shell's copy cannot be read back.
#pragma once

#include <windows.h>
#include <shellapi.h>

// Shell_NotifyIconA with the action (NIM_ADD, NIM_MODIFY, NIM_DELETE).
bool HandToTray(DWORD action, const NOTIFYICONDATAA& record);

// The registered "TaskbarCreated" message: the shell broadcasts it to every
// top-level window when its taskbar is created again (a restarted shell has
// forgotten every icon, so each owner must add its own again).
UINT TaskbarCreatedMessage();

struct TrayHandover {
  DWORD action;             // NIM_ADD, NIM_MODIFY or NIM_DELETE
  NOTIFYICONDATAA record;   // as handed to the shell
  unsigned count;           // handovers since the last reset
};

// ---- Test seams ----------------------------------------------------------
// The last record handed over, since the shell's copy cannot be read back.
TrayHandover LastTrayHandover();
void ResetTrayHandover();
