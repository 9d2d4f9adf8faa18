#include "app/startup.h"

#include <commctrl.h>

#include "app/control_window.h"
#include "app/graphics.h"
#include "app/main_panel.h"
#include "app/settings.h"
#include "app/suite.h"
#include "platform/clock.h"
#include "platform/ctl3d.h"
#include "platform/outlets.h"
#include "restore/archive_dialog.h"
#include "restore/server_copyback.h"

namespace {

HWND OwnerWindow(int owner) {
  switch (owner) {
    case kOwnerControl: return ControlWindow();
    case kOwnerArchive: return ArchiveWindow();
    case kOwnerServer: return ServerRestoreWindow();
    default: return nullptr;
  }
}

int ApplicationMessageBox(int owner, const char* text, const char* caption, unsigned type) {
  return MessageBoxA(OwnerWindow(owner), text, caption, type);
}

}  // namespace

void InstallApplicationOutlets() {
  TheOutlets().MessageBox = ApplicationMessageBox;
  InstallPanelOutlets();
  InstallArchiveOutlets();
}

int ProgramEntry(HINSTANCE instance, int showCommand) {
  Ctl3dRegister(instance);
  Ctl3dAutoSubclass(instance);
  Ctl3dColorChange();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);

  char current[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof current, current);
  SetProgramDir(current);

  InstallApplicationOutlets();
  LoadSettings();
  SetFirstStartState(ReadSystem5Int("FirstStartV14", 0));

  LoadGraphics(instance);
  RegisterControlClass(instance);

  if (HWND running = FindWindowA(kControlClass, nullptr)) {
    SetForegroundWindow(running);
    ReleaseGraphics();
    Ctl3dUnregister(instance);
    return 0;
  }

  const std::string zone = ApplyTimeZoneBias(SystemTimeZoneBias());
  WriteSystem5String("Time.Zone", zone.c_str());

  CreateControlWindow(instance, showCommand);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  Ctl3dUnregister(instance);
  return static_cast<int>(message.wParam);
}
