#include "app/startup.h"

#include <commctrl.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "app/archive_dialog.h"
#include "app/control_window.h"
#include "app/graphics.h"
#include "app/main_panel.h"
#include "app/server_dialog.h"
#include "app/window_ids.h"
#include "backup/restore_record.h"
#include "core/settings.h"
#include "core/suite.h"
#include "platform/clock.h"
#include "platform/ctl3d.h"
#include "platform/error_text.h"
#include "platform/outlets.h"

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

// What failed: the step ("Current Directory"), the thing it could not make
// (a picture's name, or nullptr) and the system's code.
struct StartFailure {
  const char* step;
  const char* item;
  DWORD code;
};

// What the steps of a start make and need; it lives as long as the start,
// since the panel's own timers are the last of its steps.
struct Start {
  HINSTANCE instance = nullptr;
  int showCommand = SW_SHOWNORMAL;
  HWND control = nullptr;
  HWND panel = nullptr;
  StartFailure failure{};
};
Start start;

// The ProgramDir is the current directory; one too long to hold its files'
// paths would have them name other places, so it is refused whole.
bool ReadProgramDir(Start& s) {
  char current[MAX_PATH] = {};
  const DWORD length = GetCurrentDirectoryA(sizeof current, current);
  if (length == 0) {
    s.failure.code = GetLastError();
    return false;
  }
  if (length >= sizeof current || !ProgramDirFits(current)) {
    s.failure.code = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  SetProgramDir(current);
  return true;
}

bool LoadStartGraphics(Start& s) {
  const GraphicsFailure loaded = LoadGraphics(s.instance);
  s.failure.item = loaded.item;
  s.failure.code = loaded.code;
  // A load can fail without a code: what failed is told by the handle that
  // is missing, never by the code.
  return loaded.item == nullptr;
}

bool RegisterStartClass(Start& s) { return RegisterControlClass(s.instance, &s.failure.code); }

bool CreateStartWindow(Start& s) {
  s.control = CreateControlWindow(s.instance, s.showCommand, &s.failure.code);
  return s.control != nullptr;
}

bool ArmOpenTimer(Start& s) { return ArmOpenPanelTimer(s.control, &s.failure.code); }
bool ArmBroadcast(Start& s) { return ArmPanelTimer(s.panel, kBroadcastTimer, &s.failure.code); }
bool ArmMinute(Start& s) { return ArmPanelTimer(s.panel, kMinuteTimer, &s.failure.code); }
bool ArmTick(Start& s) { return ArmPanelTimer(s.panel, kTickTimer, &s.failure.code); }

// The steps whose failure ends the start, by StartupStep.
struct StartStep {
  const char* name;  // as the box names it
  bool (*run)(Start& s);
};
const StartStep kStartSteps[] = {
    {nullptr, nullptr},  // StartupStep::kNone
    {"Current Directory", ReadProgramDir},
    {"Load Graphics", LoadStartGraphics},
    {"Register Window Class", RegisterStartClass},
    {"Create Window", CreateStartWindow},
    {"Set Timer", ArmOpenTimer},
    {"Set Timer", ArmBroadcast},
    {"Set Timer", ArmMinute},
    {"Set Timer", ArmTick},
};
static_assert(std::size(kStartSteps) == static_cast<size_t>(StartupStep::kTickTimer) + 1,
              "one step for each StartupStep");

// The step a test made fail, and with what code.
StartupStep faultStep = StartupStep::kNone;
DWORD faultCode = 0;

// Runs one step; false with the start's failure filled in when it failed.
bool RunStep(Start& s, StartupStep step) {
  const StartStep& entry = kStartSteps[static_cast<int>(step)];
  s.failure = StartFailure{entry.name, nullptr, 0};
  if (step == faultStep) {
    s.failure.code = faultCode;
    return false;
  }
  return entry.run(s);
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
  // cppcheck-suppress resourceLeak ; the mutex is kept on purpose: it marks this copy for as long as the process lives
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
void ShowStartFailure(const StartFailure& failure) {
  const std::string text = StartFailureText(failure);
  TheOutlets().MessageBox(kOwnerNone, text.c_str(), kProgramTitle, MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
}

int EndFailedStart(const Start& s) {
  // Shown while the ControlWindow still exists: its teardown posts the quit
  // message, which would close the box at once.
  ShowStartFailure(s.failure);
  if (s.control) DestroyWindow(s.control);
  ReleaseGraphics();
  Ctl3dUnregister(s.instance);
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
  start = Start{instance, showCommand};

  // Before anything is read: without its directory the program would look
  // for its files elsewhere.
  if (!RunStep(start, StartupStep::kCurrentDirectory)) return EndFailedStart(start);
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
  // does not wait on the server's share for it. Its log entries take their
  // stamp from the clock the panel's tick keeps, which has not ticked yet.
  SetClockLocalTime(LocalNow());
  if (!IsClientMode(*CurrentSettings())) FinishCutShortRestore(CurrentSettings()->WorkDir);

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  if (!RunStep(start, StartupStep::kGraphics)) return EndFailedStart(start);
  if (!RunStep(start, StartupStep::kWindowClass)) return EndFailedStart(start);

  const std::string zone = ApplyTimeZoneBias(SystemTimeZoneBias());
  WriteSystem5String("Time.Zone", zone.c_str());

  if (!RunStep(start, StartupStep::kControlWindow)) return EndFailedStart(start);
  if (!RunStep(start, StartupStep::kPanelTimer)) return EndFailedStart(start);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  Ctl3dUnregister(instance);
  return static_cast<int>(message.wParam);
}

bool ArmPanelTimers(HWND panel) {
  start.panel = panel;
  if (!RunStep(start, StartupStep::kBroadcastTimer)) return false;
  if (CurrentSettings()->AutoBackupAlways != 0 && !RunStep(start, StartupStep::kMinuteTimer)) return false;
  return RunStep(start, StartupStep::kTickTimer);
}

void TellFailedStart() { ShowStartFailure(start.failure); }

void FailStartupStep(StartupStep step, DWORD code) {
  faultStep = step;
  faultCode = code;
}
