#include "restore/server_copyback.h"

#include <cstdio>

#include "app/settings.h"
#include "backup/account.h"
#include "backup/event_log.h"
#include "platform/clock.h"
#include "platform/ctl3d.h"
#include "platform/outlets.h"
#include "platform/safe_copy.h"
#include "platform/shell.h"
#include "res/resource.h"
#include "restore/restore_run.h"

namespace {

constexpr UINT kFirstPollMs = 200;
constexpr UINT kPollMs = 5000;
// "\programs" of a client's own installation.
constexpr size_t kProgramsSuffix = 9;

constexpr char kBoxCaption[] = "TAVRO Start - Server Restore";
constexpr char kServerRunningBox[] = "TAVRO DoR is running. Please close before copy back database to Server";
constexpr char kStatusFree[] = "You can Copy back database to Server!";
constexpr char kStatusBusy[] = "TAVRO DoR running on Server. Please close it.";
constexpr char kStatusNoClient[] = "Error - No Client directory. Nothing copied.";
constexpr char kStatusNoServer[] = "Error - No Server directory. Nothing copied.";

HWND serverWindow = nullptr;
HFONT headingFont = nullptr;
// The value of the server's [System5] "VudurOdAActive" read last.
int serverMainActive = 0;
// The day a copy-back in hand names its files by; read once when it starts.
bool copyBackRunning = false;
SYSTEMTIME copyBackDay{};
// Where the copy-back's copies staged on the server, swept when it ends.
StagingArea copyBackStaging;

SYSTEMTIME Today() { return copyBackRunning ? copyBackDay : LocalNow(); }

int ReadServerMainActive(int fallback) {
  const std::string ini = CurrentSettings()->ServerIniPath;
  // Without a WorkDir there is no server ini to ask.
  if (ini.empty()) return fallback;
  return static_cast<int>(GetPrivateProfileIntA("System5", "VudurOdAActive", fallback, ini.c_str()));
}

void ShowCopyBackBox(const char* text) {
  TheOutlets().MessageBox(kOwnerServer, text, kBoxCaption, MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

// The copy-back holds the user-interface thread, so each status line is
// painted at once rather than after the copies.
void SetStatus(HWND dialog, const char* text) {
  SetDlgItemTextA(dialog, IDC_SRV_STATUS, text);
  if (HWND status = GetDlgItem(dialog, IDC_SRV_STATUS)) UpdateWindow(status);
}

void EnableItem(HWND dialog, int id, bool enable) { EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE); }

// A path that cannot be composed within the platform's limit fails the copy
// like any other copy failure, reported with the name it was meant to carry.
bool ReportPathTooLong(const char* description, const std::string& name) {
  SetLastError(ERROR_FILENAME_EXCED_RANGE);
  ReportSystemError(FormatErrorCaption(description), name.c_str());
  return false;
}

// One database file (extension "DB" or "MB"): the source named by the date,
// the destination by the date with its first digit replaced by "0".
bool CopyDatabaseFile(const std::string& sourceDir, const std::string& destDir, const char* dateFormat,
                      const char* extension) {
  const SYSTEMTIME day = Today();
  char name[32];
  std::snprintf(name, sizeof name, dateFormat, day.wYear, day.wMonth, day.wDay);
  const std::string sourceName = std::string(name) + "." + extension;
  name[0] = '0';
  const std::string destName = std::string(name) + "." + extension;

  const std::string source = sourceDir.empty() ? std::string() : JoinPath(sourceDir, sourceName);
  const std::string dest = destDir.empty() ? std::string() : JoinPath(destDir, destName);
  if (source.empty()) return ReportPathTooLong("Restore - Copy DATA File", sourceName);
  if (dest.empty()) return ReportPathTooLong("Restore - Copy DATA File", destName);
  return CopyBackFile(copyBackStaging, source.c_str(), dest.c_str(), false);
}

bool CopyDatabasePairToServer(const std::string& sourceDir, const std::string& destDir, const char* dateFormat) {
  if (!CopyDatabaseFile(sourceDir, destDir, dateFormat, "DB")) return false;
  return CopyDatabaseFile(sourceDir, destDir, dateFormat, "MB");
}

HFONT CreateHeadingFont() {
  return CreateFontA(13, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
}

BOOL OnInitDialog(HWND dialog) {
  serverWindow = dialog;
  Ctl3dSubclassDlg(dialog, CTL3D_ALL);

  headingFont = CreateHeadingFont();
  if (headingFont)
    for (int id : {IDC_SRV_HEAD_SOURCE, IDC_SRV_HEAD_DEST})
      SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont), TRUE);

  SetDlgItemTextA(dialog, IDC_SRV_SOURCE, ClientRoot().c_str());
  SetDlgItemTextA(dialog, IDC_SRV_DEST, CurrentSettings()->WorkDir.c_str());

  CheckDlgButton(dialog, IDC_SRV_OPTION, BST_CHECKED);
  EnableItem(dialog, IDC_SRV_UNLOCK, false);

  SetTimer(dialog, IDT_SERVER_POLL, kFirstPollMs, nullptr);
  return FALSE;
}

void ReleaseDialogState(HWND dialog) {
  if (serverWindow == dialog) serverWindow = nullptr;
  if (headingFont) {
    DeleteObject(headingFont);
    headingFont = nullptr;
  }
}

void OnExit(HWND dialog) {
  KillTimer(dialog, IDT_SERVER_POLL);
  ReleaseDialogState(dialog);
  EndDialog(dialog, 1);
}

void GiveControlsBack(HWND dialog) {
  ReleaseStaging(copyBackStaging);
  SetServerRestoreControls(dialog, true);
  // The pressed button went disabled with the focus; give it to "Exit" so
  // the keyboard (Escape) still reaches the dialog.
  if (!GetFocus()) SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_SRV_EXIT)), TRUE);
}

void OnCopyBack(HWND dialog) {
  const std::shared_ptr<const Settings> settings = CurrentSettings();
  if (!IsClientMode(*settings)) return;

  // A server ini that cannot be read (gone, or between two writes) says
  // nothing about the server's main program: it counts as running, as it
  // does for the poll, so its databases are never copied over blindly.
  serverMainActive = ReadServerMainActive(1);
  if (serverMainActive != 0) {
    ShowCopyBackBox(kServerRunningBox);
    return;
  }

  KillTimer(dialog, IDT_SERVER_POLL);
  bool failed = false;
  SetServerRestoreControls(dialog, false);

  // Without these every source or destination path would hang off the root
  // of the current drive. The poll stays stopped so the status line keeps
  // saying why nothing was copied.
  const char* missing = ClientRoot().empty() ? kStatusNoClient : settings->WorkDir.empty() ? kStatusNoServer : nullptr;
  if (missing) {
    SetStatus(dialog, missing);
    GiveControlsBack(dialog);
    return;
  }

  copyBackDay = LocalNow();
  copyBackRunning = true;

  SetStatus(dialog, "DATA - copy back daily database ...");
  if (!CopyBackDailyToServer()) {
    failed = true;
    ShowCopyBackBox("Error - Daily database restore");
  }
  SetStatus(dialog, "LOG - copy back LOG database...");
  if (!CopyBackLogToServer()) {
    failed = true;
    ShowCopyBackBox("Error - LOG database of Server");
  }
  SetStatus(dialog, "INFO - copy back account database...");
  if (!CopyBackInfoToServer()) {
    failed = true;
    ShowCopyBackBox("Error - INFO database of Server");
  }
  copyBackRunning = false;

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
    case IDC_SRV_RESTORE: OnCopyBack(dialog); break;
    default: break;
  }
}

}  // namespace

std::string ClientRoot() {
  const std::string& dir = Paths().ProgramDir;
  if (dir.size() <= kProgramsSuffix) return std::string();
  return dir.substr(0, dir.size() - kProgramsSuffix);
}

bool CopyBackDailyToServer() {
  const std::string root = ClientRoot();
  const std::string workDir = CurrentSettings()->WorkDir;
  return CopyDatabasePairToServer(root.empty() ? root : JoinPath(root, "Data"),
                                  workDir.empty() ? workDir : JoinPath(workDir, "Data"), "%04d%02d%02d");
}

bool CopyBackLogToServer() {
  const std::string root = ClientRoot();
  const std::string workDir = CurrentSettings()->WorkDir;
  return CopyDatabasePairToServer(root.empty() ? root : JoinPath(root, "Data\\Log"),
                                  workDir.empty() ? workDir : JoinPath(workDir, "Data\\Log"), "%04d%02d");
}

bool CopyBackInfoToServer() {
  const std::string root = ClientRoot();
  const std::string workDir = CurrentSettings()->WorkDir;
  const std::string sourceDir = root.empty() ? root : JoinPath(root, "Info");
  const std::string destDir = workDir.empty() ? workDir : JoinPath(workDir, "Info");
  if (sourceDir.empty()) return ReportPathTooLong("Restore - Copy INFO File", "Info");
  if (destDir.empty()) return ReportPathTooLong("Restore - Copy INFO File", "Info");
  for (const char* name : StatusInfoFiles)
    if (!CopyBackInfoFile(copyBackStaging, sourceDir.c_str(), destDir.c_str(), name, false)) return false;
  for (const char* name : FullInfoFiles)
    if (!CopyBackInfoFile(copyBackStaging, sourceDir.c_str(), destDir.c_str(), name, false)) return false;
  return true;
}

void SetServerRestoreControls(HWND dialog, bool enable) {
  EnableItem(dialog, IDC_SRV_EXIT, enable);
  EnableItem(dialog, IDC_SRV_RESTORE, false);
  EnableItem(dialog, IDC_SRV_UNLOCK, enable);
  CheckDlgButton(dialog, IDC_SRV_UNLOCK, BST_UNCHECKED);
}

void PollServerMain(HWND dialog) {
  SetTimer(dialog, IDT_SERVER_POLL, kPollMs, nullptr);
  serverMainActive = ReadServerMainActive(1);
  if (serverMainActive == 0) {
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
      if (wParam == IDT_SERVER_POLL) PollServerMain(dialog);
      return TRUE;
    case WM_COMMAND: OnCommand(dialog, LOWORD(wParam)); return TRUE;
    case WM_DESTROY: ReleaseDialogState(dialog); return FALSE;
    default: return FALSE;
  }
}

INT_PTR RunServerRestoreDialog(HWND owner) {
  return DialogBoxParamA(GetModuleHandleA(nullptr), "DLG_RESTORE_SERVER", owner, ServerRestoreDialogProc, 0);
}
