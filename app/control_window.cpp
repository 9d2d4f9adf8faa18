/*
 * Keeps the window that owns the panel and turns the notices sent to it into actions. The class is
 * registered first, then the window is created, then the timer is armed; its tick runs the panel
 * modally inside OnOpenPanelTimer, and TearDown ends the message loop once the panel has gone.
 * Notices still arrive during that modal call, since the dialog's loop dispatches them to
 * ControlWindowProc as well, and HandleNotice sorts them by code.
 */
#include "app/control_window.h"

#include <cstring>

#include "app/graphics.h"
#include "app/main_panel.h"
#include "app/startup.h"
#include "app/supervision.h"
#include "app/window_ids.h"
#include "backup/category.h"
#include "core/settings.h"
#include "core/suite.h"
#include "platform/outlets.h"
#include "platform/run_flags.h"
#include "platform/shell.h"
#include "res/resource.h"
#include "res/resource_names.h"

namespace {

HWND controlWindow = nullptr;

// Senders name a stage by number only, and stage n stands at index n - 1, so an entry moved or
// inserted here would change what a number shows.
const char* const kStageTexts[36] = {
    "Default Directory and INI", "First v1.30 start", "Network options", "Database Check",
    "Upgarde copy", "Create main window", "Create Status", "Get Gprs Response",
    "TvNet Options", "Index - Database", "Index - ACCOUNT.DB", "Index - PHONE.DB",
    "Index - NOTES.DB", "Index - TECH.DB", "Index - STATUS.DB", "Index - OC.DB",
    "Index - GPRS.DB", "Index - PRIOR.DB", "Login", "List in DoR",
    "Copy Data DB", "Create TRNKO", "Check Status DB", "Serial Init",
    "Start Server Client", "DataBase Merge", "Pack - ACCOUNT.DB", "Pack - PHONE.DB",
    "Pack - NOTES.DB", "Pack - TECH.DB", "Pack - STATUS.DB", "Pack - OC.DB",
    "Pack - GPRS.DB", "Pack - PRIOR.DB", "Index - TESTMODE.DB", "Pack - TESTMODE.DB",
};

// MainWarning boxes by sub-code; nullptr: no box.
const char* WarningText(LPARAM value) {
  // Sub-codes 2 and 3 have no text: OnMainWarning acts on them without a box.
  switch (value) {
    case 1: return "Computer date has been changed.\nPlease check date & time and restart TAVRO DoR.";
    case 4: return "Event database error! (\\VUDURODA.v1\\DATA\\)\nPlease restart computer and run TAVRO DoR.";
    case 5: return "LOG database error! (\\VUDURODA.v1\\DATA\\LOG\\)\nPlease restart computer and run TAVRO DoR.";
    case 6: return "Account database error! (\\VUDURODA.v1\\INFO\\)\nPlease restart computer and run TAVRO DoR.";
    case 7: return "Account database error!\nPlease copy manual an older backup from \\INFO\\ directory to \\VUDURODA.v1\\INFO\\";
    default: return nullptr;
  }
}

void OnLaunchRequest(LPARAM value) {
  HWND panel = MainPanelWindow();
  if (!panel) return;
  // Sent as if the panel's button had been clicked, so a request takes the same road as the
  // operator: the button is disabled and the program launched.
  if (value == 1) SendMessageA(panel, WM_COMMAND, MAKEWPARAM(IDC_PANEL_SETUP, BN_CLICKED), 0);
  if (value == 2) SendMessageA(panel, WM_COMMAND, MAKEWPARAM(IDC_PANEL_LIST, BN_CLICKED), 0);
}

void OnMainWarning(HWND window, LPARAM value) {
  SetForegroundWindow(window);
  // Set before the box opens: the panel's MinuteWork starts no automatic backup while this flag is
  // set, and kMainProgramStarted clears it again.
  SetMainWarned(true);
  if (value == 2) SetRestartPending(true);
  if (value == 3) ShellOpenIn(Paths().ProgramDir.c_str(), kPowerToolFile, "reboot", SW_HIDE);
  if (const char* text = WarningText(value))
    TheOutlets().MessageBox(kOwnerControl, text, "TAVRO DoR", MB_OK | MB_ICONWARNING | MB_TOPMOST);
  // Gives back the panel that OnStartupProgress marked busy; otherwise a start that ends in a
  // warning would leave the clock lines frozen.
  SetPanelBusy(false);
  ShowStatus(window, kStatusIdle);
}

void OnStartupProgress(HWND window, LPARAM value) {
  // While the panel is busy, PanelTick does not draw the clock over the stage text.
  SetPanelBusy(true);
  ShowStatus(window, kStatusMainStarting);
  if (const char* stage = StageText(value)) {
    SetPanelItemText(IDC_PANEL_TIME, stage);
    return;
  }
  if (value != kIndexToolFinished && value != kMainProgramStarted) return;
  ShowStatus(window, kStatusIdle);
  // Forced, so the main program is sent the desktop edges even if they have not changed since they
  // were last reported.
  if (HWND panel = MainPanelWindow()) DockPanel(panel, true);
  SetPanelBusy(false);
  if (value == kIndexToolFinished) {
    // A pending index run means the main program was waiting for the tool. The flag is cleared
    // afterwards, so another finish notice does not launch it again.
    if (IndexRunPending()) {
      LaunchMainProgram();
      SetIndexRunPending(false);
    }
  } else {
    SetMainWarned(false);
    // After 30 seconds this timer restarts the panel's minute timer, which counts towards the
    // automatic backup.
    ArmBackupStartTimer();
  }
}

void OnReload(LPARAM value) {
  // 300 acts as 299: nothing in the system uses its serial-port date check.
  if (value != 1) return;
  LoadSettings();
  ResetStepResults();
}

// The end of the program: graphics released, the loop told to end. The
// ControlWindow is left to go with the process, which the system destroys
// with it: destroying it first would only hide it and hand the activation to
// some other window a moment before the process ends (and under Wine with
// no window manager, hiding it waits two seconds for an answer).
void TearDown(HWND window, int exitCode) {
  ReleaseGraphics();
  // From here on ControlWindow() returns nullptr, so status texts no longer reach this window.
  if (window == controlWindow) controlWindow = nullptr;
  PostQuitMessage(exitCode);
}

void OnOpenPanelTimer(HWND window) {
  // Timers repeat, and the panel's modal loop would dispatch the next tick; left running, this one
  // would open a second panel inside the first.
  KillTimer(window, kOpenPanelTimer);
  switch (RunMainPanel(window)) {
    case kPanelClosed: TearDown(window, 0); break;
    case kPanelNotStarted:
      // Told while the ControlWindow still exists: the quit message that
      // its teardown posts would close the box at once.
      TellFailedStart();
      TearDown(window, kStartFailedExitCode);
      break;
    default: break;
  }
}

}  // namespace

const char* StageText(LPARAM stage) {
  // 1 gives index 0 and 36 gives index 35; 0 and 37 give nullptr, which OnStartupProgress takes as
  // "not a stage".
  if (stage >= 1 && stage <= 36) return kStageTexts[stage - 1];
  return nullptr;
}

void ShowStatus(HWND window, StatusKind kind) {
  const char* text = nullptr;
  switch (kind) {
    case kStatusIdle: text = kProgramTitle; break;
    case kStatusMainStarting: text = "TAVRO DoR Starting..."; break;
    case kStatusBackup: text = "Create Backup..."; break;
    default: return;
  }
  // Idle leaves the date line alone, because the panel's tick draws the clock there again once it
  // is no longer busy.
  if (kind != kStatusIdle) SetPanelItemText(IDC_PANEL_DATE, text);
  if (window) SetWindowTextA(window, text);
}

void HandleNotice(HWND window, WPARAM code, LPARAM value) {
  switch (code) {
    case kLaunchRequest: OnLaunchRequest(value); break;
    case kMainWarning: OnMainWarning(window, value); break;
    case kStartupProgress: OnStartupProgress(window, value); break;
    case kReloadSettings:
    case kReloadSettingsWithSerial: OnReload(value); break;
    default: break;
  }
}

LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kOpenPanelTimer) OnOpenPanelTimer(window);
      break;
    case kNoticeMessage:
      HandleNotice(window, wParam, lParam);
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Nothing is drawn, but the pair marks the window as painted; without it the system would
      // keep sending WM_PAINT.
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_COMMAND:
      return 0;
    case WM_DESTROY:  // closed through the system with no panel, or a start that failed
      TearDown(window, 0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Takes the icon and the brush from the loaded graphics, so LoadGraphics has to succeed first;
// before that both are null.
bool RegisterControlClass(HINSTANCE instance, DWORD* code) {
  WNDCLASSA wc{};
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = ControlWindowProc;
  wc.hInstance = instance;
  wc.hIcon = IconByName(kIconAll);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = BlackBrush();
  wc.lpszClassName = kControlClass;
  if (RegisterClassA(&wc)) return true;
  *code = GetLastError();
  return false;
}

HWND CreateControlWindow(HINSTANCE instance, int showCommand, DWORD* code) {
  controlWindow = CreateWindowExA(0, kControlClass, kProgramTitle, WS_POPUPWINDOW,
                                  0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (!controlWindow) {
    *code = GetLastError();
    return nullptr;
  }
  SetWindowPos(controlWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
  ShowWindow(controlWindow, showCommand);
  UpdateWindow(controlWindow);
  return controlWindow;
}

bool ArmOpenPanelTimer(HWND window, DWORD* code) {
  // The period of 1 ms only means "as soon as possible": the tick is delivered once the message
  // loop runs.
  if (SetTimer(window, kOpenPanelTimer, 1, nullptr)) return true;
  *code = GetLastError();
  return false;
}

HWND ControlWindow() { return controlWindow; }
