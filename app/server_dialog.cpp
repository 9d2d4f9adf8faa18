/*
 * Runs the modal dialog in which a client station copies its daily, LOG and INFO databases back to
 * the server. A timer poll reads from the server's ini whether its main program runs and enables
 * or disables the check box accordingly; ticking that box enables the restore button. The button's
 * handler reads the ini again, stops the poll, makes the three copies on the user-interface thread
 * and hands the controls back. The window handle and heading font are shared state that lasts as
 * long as the dialog.
 */
#include "app/server_dialog.h"

#include <iterator>

#include "app/dialog_helpers.h"
#include "app/window_ids.h"
#include "core/settings.h"
#include "platform/ctl3d.h"
#include "platform/outlets.h"
#include "res/resource.h"
#include "res/resource_names.h"
#include "restore/server_copyback.h"

namespace {

// The check box starts disabled, so a short first wait spares the operator a full poll period
// before it can unlock.
constexpr UINT kFirstPollMs = 200;
constexpr UINT kPollMs = 5000;

constexpr char kBoxCaption[] = "TAVRO Start - Server Restore";
constexpr char kServerRunningBox[] = "TAVRO DoR is running. Please close before copy back database to Server";
constexpr char kStatusFree[] = "You can Copy back database to Server!";
constexpr char kStatusBusy[] = "TAVRO DoR running on Server. Please close it.";
constexpr char kStatusNoClient[] = "Error - No Client directory. Nothing copied.";
constexpr char kStatusNoServer[] = "Error - No Server directory. Nothing copied.";

HWND serverWindow = nullptr;
HFONT headingFont = nullptr;

void ShowCopyBackBox(const char* text) {
  TheOutlets().MessageBox(kOwnerServer, text, kBoxCaption, MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

// The copy-back holds the user-interface thread, so each status line is
// painted at once rather than after the copies.
void SetStatus(HWND dialog, const char* text) {
  SetDlgItemTextA(dialog, IDC_SRV_STATUS, text);
  if (HWND status = GetDlgItem(dialog, IDC_SRV_STATUS)) UpdateWindow(status);
}

BOOL OnInitDialog(HWND dialog) {
  serverWindow = dialog;
  Ctl3dSubclassDlg(dialog, CTL3D_ALL);

  headingFont = CreateHeadingFont();
  static const int kHeadings[] = {IDC_SRV_HEAD_SOURCE, IDC_SRV_HEAD_DEST};
  SetHeadingFont(dialog, headingFont, kHeadings, static_cast<int>(std::size(kHeadings)));

  SetDlgItemTextA(dialog, IDC_SRV_SOURCE, ClientRoot().c_str());
  SetDlgItemTextA(dialog, IDC_SRV_DEST, CurrentSettings()->WorkDir.c_str());

  CheckDlgButton(dialog, IDC_SRV_OPTION, BST_CHECKED);
  EnableItem(dialog, IDC_SRV_UNLOCK, false);

  SetTimer(dialog, kServerPollTimer, kFirstPollMs, nullptr);
  return FALSE;
}

// A normal exit comes here twice, from OnExit and again from the WM_DESTROY that follows
// EndDialog, so each step must bear a second call.
void ReleaseDialogState(HWND dialog) {
  if (serverWindow == dialog) serverWindow = nullptr;
  DeleteHeadingFont(headingFont);
}

void OnExit(HWND dialog) {
  KillTimer(dialog, kServerPollTimer);
  ReleaseDialogState(dialog);
  EndDialog(dialog, 1);
}

// The controls are enabled first, because a disabled exit button could not take the focus.
void GiveControlsBack(HWND dialog) {
  SetServerRestoreControls(dialog, true);
  FocusBackToExit(dialog, IDC_SRV_EXIT);
}

// The ini is read afresh here because the last poll may be nearly five seconds old and the main
// program may have started since.
void OnCopyBackToServer(HWND dialog) {
  CopyBackRun run = BeginCopyBack();
  if (!IsClientMode(*run.settings)) return;

  // A server ini that cannot be read (gone, or between two writes) says
  // nothing about the server's main program: it counts as running, as it
  // does for the poll, so its databases are never copied over blindly.
  if (ReadServerMainActive(*run.settings, 1) != 0) {
    ShowCopyBackBox(kServerRunningBox);
    return;
  }

  // The error boxes below run their own message loop, so a live timer would let a poll overwrite
  // the status line and unlock the check box between copies.
  KillTimer(dialog, kServerPollTimer);
  bool failed = false;
  SetServerRestoreControls(dialog, false);

  // Without these every source or destination path would hang off the root
  // of the current drive. The poll stays stopped so the status line keeps
  // saying why nothing was copied.
  const char* missing = run.clientRoot.empty()        ? kStatusNoClient
                        : run.settings->WorkDir.empty() ? kStatusNoServer
                                                        : nullptr;
  if (missing) {
    SetStatus(dialog, missing);
    GiveControlsBack(dialog);
    return;
  }

  SetStatus(dialog, "DATA - copy back daily database ...");
  // A failed copy does not stop the next one. If only the daily copy fails, LOG and INFO are still
  // copied, one box appears, and the final status reports an error.
  if (!CopyBackDailyToServer(run)) {
    failed = true;
    ShowCopyBackBox("Error - Daily database restore");
  }
  SetStatus(dialog, "LOG - copy back LOG database...");
  if (!CopyBackLogToServer(run)) {
    failed = true;
    ShowCopyBackBox("Error - LOG database of Server");
  }
  SetStatus(dialog, "INFO - copy back account database...");
  if (!CopyBackInfoToServer(run)) {
    failed = true;
    ShowCopyBackBox("Error - INFO database of Server");
  }
  EndCopyBack(run);

  if (failed) {
    SetStatus(dialog, "Error - Copy back database");
  } else {
    SetStatus(dialog, "Successful database copy back");
    WriteSystem5String("SerialPortActive", "");
  }
  GiveControlsBack(dialog);
}

void OnCommand(HWND dialog, int id) {
  switch (id) {
    case IDC_SRV_EXIT: OnExit(dialog); break;
    case IDC_SRV_UNLOCK:
      EnableItem(dialog, IDC_SRV_RESTORE, IsDlgButtonChecked(dialog, IDC_SRV_UNLOCK) == BST_CHECKED);
      break;
    case IDC_SRV_RESTORE: OnCopyBackToServer(dialog); break;
    default: break;
  }
}

}  // namespace

// The restore button is disabled and the tick removed whatever the flag says, so each further run
// needs a new tick.
void SetServerRestoreControls(HWND dialog, bool enable) {
  EnableItem(dialog, IDC_SRV_EXIT, enable);
  EnableItem(dialog, IDC_SRV_RESTORE, false);
  EnableItem(dialog, IDC_SRV_UNLOCK, enable);
  CheckDlgButton(dialog, IDC_SRV_UNLOCK, BST_UNCHECKED);
}

void PollServerMain(HWND dialog) {
  // Setting a timer under the same id replaces it, which turns the 200 ms first wait into the 5000
  // ms period.
  SetTimer(dialog, kServerPollTimer, kPollMs, nullptr);
  if (ReadServerMainActive(*CurrentSettings(), 1) == 0) {
    EnableItem(dialog, IDC_SRV_UNLOCK, true);
    SetDlgItemTextA(dialog, IDC_SRV_STATUS, kStatusFree);
  } else {
    EnableItem(dialog, IDC_SRV_UNLOCK, false);
    SetDlgItemTextA(dialog, IDC_SRV_STATUS, kStatusBusy);
  }
}

HWND ServerRestoreWindow() { return serverWindow; }

INT_PTR CALLBACK ServerRestoreDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_TIMER:
      if (wParam == kServerPollTimer) PollServerMain(dialog);
      return TRUE;
    case WM_COMMAND: OnCommand(dialog, LOWORD(wParam)); return TRUE;
    case WM_DESTROY: ReleaseDialogState(dialog); return FALSE;
    default: return FALSE;
  }
}

// Blocks until the dialog ends: 1 comes from OnExit, -1 from the system when the dialog cannot be
// created.
INT_PTR RunServerRestoreDialog(HWND owner) {
  return DialogBoxParamA(GetModuleHandleA(nullptr), kServerRestoreTemplate, owner, ServerRestoreDialogProc, 0);
}
