/*
 * Runs a modal dialog in which a backup can be started and snapshots of a chosen target copied
 * back. Commands reach ArchiveDialogProc and go on to handlers on the dialog's own thread; a
 * copy-back becomes a RestoreRequest handed to StartRestoreRun. Progress returns through three
 * outlet functions, which InstallArchiveOutlets must have entered in the outlets table: they find
 * the window through archiveWindow, and OnOutletCall makes the change. The state kept here
 * describes one open dialog, so two at a time would overwrite each other's.
 */
#include "app/archive_dialog.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "app/catalogue_lists.h"
#include "app/dialog_helpers.h"
#include "app/window_ids.h"
#include "backup/backup_run.h"
#include "core/settings.h"
#include "platform/ctl3d.h"
#include "platform/outlets.h"
#include "platform/run_flags.h"
#include "res/resource.h"
#include "res/resource_names.h"
#include "restore/catalogue.h"
#include "restore/restore_run.h"

namespace {

// Restore runs change the dialog from their worker thread. They do it through
// a private message (kArchiveOutletMessage), sent, not posted, so each change
// is made on the dialog's own thread and the worker waits until it has been
// made.
enum OutletCall : WPARAM { kCallLine = 1, kCallControls = 2, kCallLock = 3 };

// Packs the arguments of a progress line, as a message has only its LPARAM left for them. It lives
// on the sender's stack, which is enough only because SendMessage returns after the dialog has
// used it; a posted message would carry a dangling pointer.
struct LineCall {
  const char* text;
  bool select;
};

// Read from the worker thread, so kept atomic.
std::atomic<HWND> archiveWindow{nullptr};
// Owned from OnInitDialog until CloseArchive or OnDestroy deletes it. Both run in a normal close,
// and the null left by the first makes the second do nothing.
HFONT headingFont = nullptr;
// The target whose snapshots the lists show. It goes into each RestoreRequest, so it has to change
// together with the lists.
int selectedTarget = 0;
// Taken once when the dialog opens; settings loaded later do not change it for an open dialog.
bool clientStation = false;

const int kHeadingLabels[] = {IDC_ARC_HEAD_WORK, IDC_ARC_HEAD_LASTTIME, IDC_ARC_HEAD_TARGET,
                              IDC_ARC_HEAD_DAILY, IDC_ARC_HEAD_LOG,      IDC_ARC_HEAD_INFO};
// The check boxes that unlock the Copy Back buttons. A disabled box sends no click, so
// FollowCheckBox never gets to enable its button.
const int kRestoreUnlocks[] = {IDC_ARC_DAILY_UNLOCK, IDC_ARC_LOG_UNLOCK, IDC_ARC_INFO_UNLOCK};

// The longest entry text the dialog reads back from a list.
constexpr int kEntryLimit = 1000;

void AddProgressLine(HWND dialog, const char* text, bool select) {
  const LRESULT index = SendDlgItemMessageA(dialog, IDC_ARC_PROGRESS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  // A failed add returns a negative value (LB_ERR or LB_ERRSPACE). Passing -1 on as an index would
  // clear the list's selection instead of leaving it alone.
  if (select && index >= 0) SendDlgItemMessageA(dialog, IDC_ARC_PROGRESS, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// Several bits can be set at once: each one found adds its own line, in the table's order, and a
// mask of 0 adds none.
void ShowActivityLines(HWND dialog, unsigned mask) {
  struct Running {
    unsigned bit;
    const char* line;
  };
  static const Running kRunning[] = {
      {kMainProgramActive, "TAVRO DoR running..."},
      {kConfigurationActive, "TAVRO ZorEz running..."},
      {kEventListActive, "TAVRO List running..."}};
  for (const Running& r : kRunning)
    if (mask & r.bit) AddProgressLine(dialog, r.line, false);
}

BOOL OnInitDialog(HWND dialog) {
  archiveWindow = dialog;
  Ctl3dSubclassDlg(dialog, CTL3D_ALL);

  headingFont = CreateHeadingFont();
  SetHeadingFont(dialog, headingFont, kHeadingLabels, static_cast<int>(std::size(kHeadingLabels)));

  // Holding the pointer keeps this one set of settings alive and unchanged in hand for the whole
  // function, even if a reload puts another in its place.
  const std::shared_ptr<const Settings> settings = CurrentSettings();
  SetDlgItemTextA(dialog, IDC_ARC_WORKDIR, settings->WorkDir.c_str());

  const std::string lastTime = settings->LastBackupTime;
  const std::string lastLine = lastTime + "  -  " + FormatSnapshotTime(lastTime.c_str());
  SetDlgItemTextA(dialog, IDC_ARC_LASTTIME, lastLine.c_str());

  // The order matters: the selected index can only be read once the target list is filled, and the
  // snapshot lists are looked up by that selection.
  FillTargetList(dialog);
  selectedTarget = SelectedTargetIndex(dialog);
  RefreshSnapshotLists(dialog);

  clientStation = IsClientMode(*settings);
  const unsigned mask = ActivityMask();
  // On a client station, or while any program in the mask is active, none of the three copy-backs
  // can be unlocked.
  if (clientStation || mask != 0)
    for (int id : kRestoreUnlocks) EnableItem(dialog, id, false);
  ShowActivityLines(dialog, mask);

  // The reverse of the rule above: copying back from the server is offered on client stations
  // only.
  if (!clientStation) EnableItem(dialog, IDC_ARC_SERVER_UNLOCK, false);
  return FALSE;
}

// A restore run must not lose its dialog: its confirmation has to be answered
// in it and its last line shows whether the restore is complete. So the
// dialog stays open while a run is active.
void CloseArchive(HWND dialog) {
  if (RestoreBusy()) return;
  // Forgotten before the dialog ends, so that an outlet called from now on finds no window and
  // does nothing.
  archiveWindow = nullptr;
  DeleteHeadingFont(headingFont);
  // EndDialog only marks the dialog for closing. WM_DESTROY still follows, and OnDestroy then
  // finds the window and the font already cleared.
  EndDialog(dialog, 1);
}

void OnCreateBackup() {
  if (!PanelBusy()) StartBackupRun();
}

void OnTargetChosen(HWND dialog, int code) {
  // The combo box sends its other notifications under the same id; without this test, opening or
  // leaving the list would reload the snapshots as well.
  if (code != CBN_SELENDOK) return;
  selectedTarget = SelectedTargetIndex(dialog);
  RefreshSnapshotLists(dialog);
}

// The selected entry's text up to its first blank; "" without a selection.
std::string SelectedStemText(HWND dialog, int listId) {
  const LRESULT index = SendDlgItemMessageA(dialog, listId, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return std::string();
  const LRESULT length = SendDlgItemMessageA(dialog, listId, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR || length <= 0) return std::string();
  // One character more than the length, for the terminating null that CB_GETLBTEXT writes.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  if (SendDlgItemMessageA(dialog, listId, CB_GETLBTEXT, static_cast<WPARAM>(index),
                          reinterpret_cast<LPARAM>(text.data())) == CB_ERR)
    return std::string();
  // CB_GETLBTEXTLEN may report more than the real length, so the text is cut at its first null.
  text.resize(std::strlen(text.c_str()));
  if (text.size() > static_cast<size_t>(kEntryLimit)) text.resize(kEntryLimit);
  const size_t blank = text.find(' ');
  if (blank != std::string::npos) text.resize(blank);
  return text;
}

// Database entries hand over "<10-digit stem>.db", Info entries the bare stem.
void OnRestoreSnapshot(HWND dialog, int listId, RestoreKind kind) {
  const std::string cut = SelectedStemText(dialog, listId);
  // 10 characters for a bare stem, 13 for the stem plus ".db". A missing selection gives "" with
  // size 0 and ends here without a message. Only the length is tested, not whether the characters
  // are digits.
  const size_t wanted = kind == kRestoreInfo ? 10 : 13;
  if (cut.size() != wanted) return;
  RestoreRequest request;
  request.kind = kind;
  request.target = selectedTarget;
  // Only the stem is handed on: of a 13-character entry the last three, the extension, are
  // dropped.
  std::memcpy(request.stem, cut.data(), 10);
  request.stem[10] = '\0';
  StartRestoreRun(request);
}

// Called on each click of the box, so clearing the tick locks the button again. CheckDlgButton
// sends no click, which is why OnLockCopyBack has to disable the buttons itself.
void FollowCheckBox(HWND dialog, int boxId, int buttonId) {
  EnableItem(dialog, buttonId, IsDlgButtonChecked(dialog, boxId) == BST_CHECKED);
}

void OnRestoreServer(HWND dialog) {
  // The request only counts when the dialog really closes.
  if (RestoreBusy()) return;
  // Set before closing, because the panel's OnArchive reads the flag as soon as RunArchiveDialog
  // returns and then opens the server dialog.
  SetRestoreServerRequested(true);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_ARC_EXIT, BN_CLICKED), 0);
}

void OnCommand(HWND dialog, int id, int code) {
  switch (id) {
    case IDOK:
    case IDC_ARC_EXIT: CloseArchive(dialog); break;
    case IDC_ARC_CREATE: OnCreateBackup(); break;
    case IDC_ARC_TARGETS: OnTargetChosen(dialog, code); break;
    case IDC_ARC_DAILY_BACK: OnRestoreSnapshot(dialog, IDC_ARC_DAILY, kRestoreDaily); break;
    case IDC_ARC_LOG_BACK: OnRestoreSnapshot(dialog, IDC_ARC_LOG, kRestoreLog); break;
    case IDC_ARC_INFO_BACK: OnRestoreSnapshot(dialog, IDC_ARC_INFO, kRestoreInfo); break;
    case IDC_ARC_DAILY_UNLOCK: FollowCheckBox(dialog, IDC_ARC_DAILY_UNLOCK, IDC_ARC_DAILY_BACK); break;
    case IDC_ARC_LOG_UNLOCK: FollowCheckBox(dialog, IDC_ARC_LOG_UNLOCK, IDC_ARC_LOG_BACK); break;
    case IDC_ARC_INFO_UNLOCK: FollowCheckBox(dialog, IDC_ARC_INFO_UNLOCK, IDC_ARC_INFO_BACK); break;
    case IDC_ARC_SERVER: OnRestoreServer(dialog); break;
    case IDC_ARC_SERVER_UNLOCK:
      // The station is tested again here, although the box is already disabled on a station that
      // is not a client.
      EnableItem(dialog, IDC_ARC_SERVER,
                 clientStation && IsDlgButtonChecked(dialog, IDC_ARC_SERVER_UNLOCK) == BST_CHECKED);
      break;
    default: break;
  }
}

// The Copy Back buttons are not in this list: they follow their unlock boxes and OnLockCopyBack.
void OnRestoreControls(HWND dialog, bool enable) {
  for (int id : {IDC_ARC_EXIT, IDC_ARC_CREATE, IDC_ARC_DAILY_UNLOCK, IDC_ARC_LOG_UNLOCK, IDC_ARC_INFO_UNLOCK})
    EnableItem(dialog, id, enable);
  // Comes after the loop, since a button that is still disabled cannot take the focus.
  if (enable) FocusBackToExit(dialog, IDC_ARC_EXIT);
}

// kInfo locks the Info pair alone; any other value locks Daily and Log together. The box is
// cleared along with its button, so it must be ticked again before the next copy-back.
void OnLockCopyBack(HWND dialog, CopyBackButtons buttons) {
  if (buttons == CopyBackButtons::kInfo) {
    EnableItem(dialog, IDC_ARC_INFO_BACK, false);
    CheckDlgButton(dialog, IDC_ARC_INFO_UNLOCK, BST_UNCHECKED);
    return;
  }
  EnableItem(dialog, IDC_ARC_DAILY_BACK, false);
  EnableItem(dialog, IDC_ARC_LOG_BACK, false);
  CheckDlgButton(dialog, IDC_ARC_DAILY_UNLOCK, BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_ARC_LOG_UNLOCK, BST_UNCHECKED);
}

// The call number decides how data is read: as a LineCall pointer, as a flag where nonzero means
// enable, or as a CopyBackButtons value.
INT_PTR OnOutletCall(HWND dialog, WPARAM call, LPARAM data) {
  switch (call) {
    case kCallLine: {
      const LineCall* line = reinterpret_cast<const LineCall*>(data);
      AddProgressLine(dialog, line->text, line->select);
      return TRUE;
    }
    case kCallControls: OnRestoreControls(dialog, data != 0); return TRUE;
    case kCallLock: OnLockCopyBack(dialog, static_cast<CopyBackButtons>(data)); return TRUE;
    default: return FALSE;
  }
}

// The dialog can also go without a close command (its owner destroyed).
void OnDestroy(HWND dialog) {
  // Compared first, so that only the dialog that is registered can clear the entry.
  if (archiveWindow == dialog) archiveWindow = nullptr;
  DeleteHeadingFont(headingFont);
}

// The outlets: nothing happens while no archive dialog is open.
void ArchiveRestoreLine(const char* text, bool select) {
  LineCall line{text ? text : "", select};
  // The window is loaded once into a local, so the test and the send use the same value even if
  // the dialog's thread clears archiveWindow in between.
  if (HWND dialog = archiveWindow) SendMessageA(dialog, kArchiveOutletMessage, kCallLine, reinterpret_cast<LPARAM>(&line));
}

void ArchiveRestoreControls(bool enable) {
  if (HWND dialog = archiveWindow) SendMessageA(dialog, kArchiveOutletMessage, kCallControls, enable ? 1 : 0);
}

void ArchiveLockCopyBack(CopyBackButtons buttons) {
  if (HWND dialog = archiveWindow)
    SendMessageA(dialog, kArchiveOutletMessage, kCallLock, static_cast<LPARAM>(buttons));
}

}  // namespace

INT_PTR CALLBACK ArchiveDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_COMMAND: OnCommand(dialog, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case kArchiveOutletMessage: return OnOutletCall(dialog, wParam, lParam);
    case WM_DESTROY: OnDestroy(dialog); return FALSE;
    default: return FALSE;
  }
}

INT_PTR RunArchiveDialog(HWND owner) {
  // Returns only after the dialog has ended: 1 from CloseArchive, or -1 when the dialog could not
  // be created.
  return DialogBoxParamA(GetModuleHandleA(nullptr), kArchiveTemplate, owner, ArchiveDialogProc, 0);
}

HWND ArchiveWindow() { return archiveWindow; }

// Can run before any dialog exists, because the functions look the window up on each call.
void InstallArchiveOutlets() {
  Outlets& outlets = TheOutlets();
  outlets.RestoreLine = ArchiveRestoreLine;
  outlets.RestoreControls = ArchiveRestoreControls;
  outlets.LockCopyBack = ArchiveLockCopyBack;
}
