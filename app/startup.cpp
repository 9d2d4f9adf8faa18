#include "app/startup.h"

#include <commctrl.h>

#include <cstdio>
#include <string>

#include "app/archive_dialog.h"
#include "app/control_window.h"
#include "app/graphics.h"
#include "app/main_panel.h"
#include "app/server_dialog.h"
#include "backup/restore_record.h"
#include "core/settings.h"
#include "core/suite.h"
#include "platform/clock.h"
#include "platform/ctl3d.h"
#include "platform/error_text.h"
#include "platform/outlets.h"

namespace {

StartupStep faultStep = StartupStep::kNone;
DWORD faultCode = 0;

// The seam: true (with its code) when the test made this step fail.
bool Faulted(StartupStep step, DWORD* code) {
  if (faultStep != step) return false;
  *code = faultCode;
  return true;
}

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

// What failed: the step ("Current Directory"), the thing it could not make
// (a picture's name, or nullptr) and the system's code.
struct StartFailure {
  const char* step;
  const char* item;
  DWORD code;
};

// The ProgramDir is the current directory; one too long to hold its files'
// paths would have them name other places, so it is refused whole.
bool ReadProgramDir(DWORD* code) {
  if (Faulted(StartupStep::kCurrentDirectory, code)) return false;
  char current[MAX_PATH] = {};
  const DWORD length = GetCurrentDirectoryA(sizeof current, current);
  if (length == 0) {
    *code = GetLastError();
    return false;
  }
  if (length >= sizeof current || !ProgramDirFits(current)) {
    *code = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  SetProgramDir(current);
  return true;
}

bool LoadStartGraphics(HINSTANCE instance, StartFailure* failure) {
  if (Faulted(StartupStep::kGraphics, &failure->code)) return false;
  const GraphicsFailure loaded = LoadGraphics(instance);
  failure->item = loaded.item;
  failure->code = loaded.code;
  return loaded.code == 0;
}

bool RegisterStartClass(HINSTANCE instance, DWORD* code) {
  return !Faulted(StartupStep::kWindowClass, code) && RegisterControlClass(instance, code);
}

HWND CreateStartWindow(HINSTANCE instance, int showCommand, DWORD* code) {
  if (Faulted(StartupStep::kControlWindow, code)) return nullptr;
  return CreateControlWindow(instance, showCommand, code);
}

bool ArmStartTimer(HWND control, DWORD* code) {
  return !Faulted(StartupStep::kPanelTimer, code) && ArmOpenPanelTimer(control, code);
}

// The window test alone lets two copies started together both find no
// window and both run; the mutex, taken first, lets only one through. It
// lives as long as the process, and the system frees it when the process
// ends however it ends.
constexpr char kInstanceMutex[] = "Local\\TAVRO Start";
constexpr DWORD kFirstWindowWaitMs = 5000;

// True when another copy runs on this desktop; that copy is brought forward
// (once its window is there: it may have started a moment ago).
bool AnotherCopyRuns() {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kInstanceMutex);
  const bool taken = mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  HWND running = FindWindowA(kControlClass, nullptr);
  if (!taken && !running) return false;
  for (DWORD waited = 0; !running && waited < kFirstWindowWaitMs; waited += 50) {
    Sleep(50);
    running = FindWindowA(kControlClass, nullptr);
  }
  if (running) SetForegroundWindow(running);
  if (mutex) CloseHandle(mutex);
  return true;
}

// "Start - Load Graphics IDB_TST (1814)" and the system's text below it.
std::string StartFailureText(const StartFailure& failure) {
  char head[160];
  std::snprintf(head, sizeof head, "Start - %s%s%s (%lu)", failure.step, failure.item ? " " : "",
                failure.item ? failure.item : "", static_cast<unsigned long>(failure.code));
  return std::string(head) + "\n" +
         (failure.code != 0 ? SystemErrorText(failure.code) : std::string("The system gave no reason."));
}

// A start that cannot go on tells the operator once and ends: a process
// without a window would only be found in the task list.
int EndFailedStart(HINSTANCE instance, const StartFailure& failure, HWND control) {
  // Shown while the ControlWindow still exists: its teardown posts the quit
  // message, which would close the box at once.
  const std::string text = StartFailureText(failure);
  TheOutlets().MessageBox(kOwnerNone, text.c_str(), kProgramTitle, MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
  if (control) DestroyWindow(control);
  ReleaseGraphics();
  Ctl3dUnregister(instance);
  return kStartFailedExitCode;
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
  InstallApplicationOutlets();

  StartFailure failure{"Current Directory", nullptr, 0};
  // Before anything is read: without its directory the program would look
  // for its files elsewhere.
  if (!ReadProgramDir(&failure.code)) return EndFailedStart(instance, failure, nullptr);
  // A second copy still shows the working-directory warning and stores the
  // default backup directory, so the settings come first.
  LoadSettings();
  SetFirstStartState(ReadSystem5Int("FirstStartV14", 0));

  // A second copy brings the first forward and ends; it needs nothing that
  // only a running copy uses (the common controls, the pictures, the class).
  if (AnotherCopyRuns()) {
    Ctl3dUnregister(instance);
    return 0;
  }
  // Before the panel: a restore cut short by a crash or a power cut is
  // finished or undone, and the operator told, before anything runs. A
  // client restores nothing (its WorkDir is the server's), and its start
  // does not wait on the server's share for it.
  if (!IsClientMode(*CurrentSettings())) FinishCutShortRestore(CurrentSettings()->WorkDir);

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  failure = StartFailure{"Load Graphics", nullptr, 0};
  if (!LoadStartGraphics(instance, &failure)) return EndFailedStart(instance, failure, nullptr);
  failure = StartFailure{"Register Window Class", nullptr, 0};
  if (!RegisterStartClass(instance, &failure.code)) return EndFailedStart(instance, failure, nullptr);

  const std::string zone = ApplyTimeZoneBias(SystemTimeZoneBias());
  WriteSystem5String("Time.Zone", zone.c_str());

  failure = StartFailure{"Create Window", nullptr, 0};
  HWND control = CreateStartWindow(instance, showCommand, &failure.code);
  if (!control) return EndFailedStart(instance, failure, nullptr);
  failure = StartFailure{"Set Timer", nullptr, 0};
  if (!ArmStartTimer(control, &failure.code)) return EndFailedStart(instance, failure, control);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  Ctl3dUnregister(instance);
  return static_cast<int>(message.wParam);
}

void FailStartupStep(StartupStep step, DWORD code) {
  faultStep = step;
  faultCode = code;
}
