#include "app/main_panel.h"

#include <atomic>
#include <cstdio>

#include "app/archive_dialog.h"
#include "app/control_window.h"
#include "app/dialog_helpers.h"
#include "app/graphics.h"
#include "app/housekeeping.h"
#include "app/server_dialog.h"
#include "app/startup.h"
#include "restore/server_copyback.h"
#include "app/supervision.h"
#include "app/window_ids.h"
#include "backup/backup_run.h"
#include "backup/category.h"
#include "core/settings.h"
#include "core/suite.h"
#include "platform/clock.h"
#include "platform/ctl3d.h"
#include "platform/outlets.h"
#include "platform/run_flags.h"
#include "platform/tray.h"
#include "platform/work_area.h"
#include "res/resource.h"
#include "res/resource_names.h"

namespace {

constexpr UINT kTickMs = 100;
constexpr UINT kBroadcastMs = 5000;
constexpr UINT kMinuteMs = 60000;
constexpr UINT kBackupStartMs = 30000;

// Minutes after which a first-start period ends (the end comes on the next).
constexpr int kFirstStartMinutes = 1440;

// No second of the clock: the first tick always draws it.
constexpr WORD kNoSecondShown = 0xFFFF;

const COLORREF kTextGrey = RGB(153, 153, 153);

// Bitmap sizes of the faces; the whole bitmap is stretched onto the item.
constexpr SIZE kLaunchFaceSize{125, 25};
constexpr SIZE kBannerSize{150, 50};
constexpr SIZE kCloseFaceSize{15, 15};

// The panel is addressed by worker threads (item texts), hence atomic.
std::atomic<HWND> panelWindow{nullptr};

struct PanelState {
  SIZE panelSize{};       // client size, taken once at creation
  SIZE frameSize{};       // what the static edge adds around the client
  RECT workArea{};        // as last read by DockPanel
  // The work area changes with a settings broadcast (or a new display): the
  // tick reads it again only after one, not ten times a second. Some changes
  // come without one (a work area set without the broadcast, some desktop
  // bars), so the minute's work reads it too.
  bool workAreaNews = true;
  LONG lastSentRight = 0;  // edges last reported to the main program
  LONG lastSentBottom = 0;
  WORD lastShownSecond = kNoSecondShown;
  int backupMinuteCount = 0;
  bool netConfigOpen = false;
  int serverMainActive = 0;
  int firstStartState = 0;
  int firstStartCount = 0;
  bool trayIconShown = false;  // from the panel's creation to its close
};
PanelState state;

bool (*backupStarter)() = StartBackupRun;

// --- drawing ---------------------------------------------------------------

void StretchFace(const DRAWITEMSTRUCT& item, const char* face, SIZE size) {
  HBITMAP bitmap = BitmapByName(face);
  if (!bitmap) return;
  HDC memory = CreateCompatibleDC(item.hDC);
  if (!memory) return;
  HGDIOBJ previous = SelectObject(memory, bitmap);
  StretchBlt(item.hDC, item.rcItem.left, item.rcItem.top, item.rcItem.right - item.rcItem.left,
             item.rcItem.bottom - item.rcItem.top, memory, 0, 0, size.cx, size.cy, SRCCOPY);
  SelectObject(memory, previous);
  DeleteDC(memory);
}

const char* LaunchFace(UINT id, bool pressed) {
  switch (id) {
    case IDC_PANEL_MAIN: return pressed ? kFaceMainPressed : kFaceMain;
    case IDC_PANEL_SETUP: return pressed ? kFaceSetupPressed : kFaceSetup;
    case IDC_PANEL_LIST: return pressed ? kFaceListPressed : kFaceList;
    case IDC_PANEL_ARCHIVE: return pressed ? kFaceArchivePressed : kFaceArchive;
    default: return nullptr;
  }
}

bool Pressed(const DRAWITEMSTRUCT& item) { return (item.itemState & ODS_SELECTED) != 0; }

void DrawLaunchButton(const DRAWITEMSTRUCT& item) {
  if (const char* face = LaunchFace(item.CtlID, Pressed(item))) StretchFace(item, face, kLaunchFaceSize);
}

void DrawCloseButton(const DRAWITEMSTRUCT& item) {
  StretchFace(item, Pressed(item) ? kFaceClosePressed : kFaceClose, kCloseFaceSize);
}

void DrawBanner(const DRAWITEMSTRUCT& item) { StretchFace(item, kFaceBanner, kBannerSize); }

// --- handlers --------------------------------------------------------------

// A panel whose timers could not all be armed would show a clock that never
// moves and never back up: it closes before it is shown, and the start ends.
void AbandonPanel(HWND panel) {
  for (UINT_PTR id : {kTickTimer, kBroadcastTimer, kMinuteTimer}) KillTimer(panel, id);
  state.trayIconShown = false;
  UpdateTrayIcon(panel, kTrayDelete, kIconNone);
  EndDialog(panel, kPanelNotStarted);
}

BOOL OnInitDialog(HWND panel) {
  panelWindow = panel;
  Ctl3dSubclassDlg(panel, CTL3D_ALL);
  RECT client{}, outer{};
  GetClientRect(panel, &client);
  GetWindowRect(panel, &outer);
  state.panelSize = SIZE{client.right - client.left, client.bottom - client.top};
  state.frameSize = SIZE{(outer.right - outer.left) - state.panelSize.cx, (outer.bottom - outer.top) - state.panelSize.cy};
  DockPanel(panel, true);
  UpdateTrayIcon(panel, kTrayAdd, kIconNone);
  state.trayIconShown = true;
  BroadcastTime();
  ResetStepResults();
  // The tick runs on its own period from here to the close; nothing the
  // operator does with the mouse delays it.
  if (!ArmPanelTimers(panel)) AbandonPanel(panel);
  return FALSE;
}

void OnBackupStartTimer(HWND panel) {
  KillTimer(panel, kBackupStartTimer);
  SetTimer(panel, kMinuteTimer, kMinuteMs, nullptr);
}

void OnTimer(HWND panel, UINT_PTR id) {
  switch (id) {
    case kTickTimer: PanelTick(panel); break;
    case kBroadcastTimer: BroadcastTime(); break;
    case kMinuteTimer: MinuteWork(panel); break;
    case kBackupStartTimer: OnBackupStartTimer(panel); break;
    default: break;
  }
}

void OnArchive(HWND panel) {
  RunArchiveDialog(panel);
  if (RestoreServerRequested()) RunServerRestoreDialog(panel);
  SetRestoreServerRequested(false);
}

void OnCommand(HWND panel, int id) {
  switch (id) {
    case IDC_PANEL_MAIN:
      EnableItem(panel, IDC_PANEL_MAIN, false);
      StartMainProgramRoad();
      break;
    case IDC_PANEL_SETUP:
      EnableItem(panel, IDC_PANEL_SETUP, false);
      LaunchConfiguration();
      break;
    case IDC_PANEL_LIST:
      EnableItem(panel, IDC_PANEL_LIST, false);
      LaunchEventList();
      break;
    case IDC_PANEL_ARCHIVE: OnArchive(panel); break;
    case IDC_PANEL_CLOSE: SendMessageA(panel, WM_CLOSE, 0, 0); break;
    default: break;
  }
}

void OnClose(HWND panel) {
  // The suite's programs depend on this one; it ends only after them.
  if (FindWindowA(kMainProgramClass, nullptr) || FindWindowA(kConfigurationClass, nullptr) ||
      FindWindowA(kEventListClass, nullptr))
    return;
  // A backup or restore cut off half-way leaves a target or the live data
  // incomplete, so the panel stays until the run has ended.
  if (BackupBusy() || RestoreBusy()) return;
  state.trayIconShown = false;
  UpdateTrayIcon(panel, kTrayDelete, kIconNone);
  EndDialog(panel, kPanelClosed);
}

void OnDrawItem(const DRAWITEMSTRUCT& item) {
  switch (item.CtlID) {
    case IDC_PANEL_MAIN:
    case IDC_PANEL_SETUP:
    case IDC_PANEL_LIST:
    case IDC_PANEL_ARCHIVE: DrawLaunchButton(item); break;
    case IDC_PANEL_CLOSE: DrawCloseButton(item); break;
    case IDC_PANEL_BANNER: DrawBanner(item); break;
    default: break;
  }
}

INT_PTR OnStaticColour(HDC dc) {
  SetTextColor(dc, kTextGrey);
  SetBkColor(dc, RGB(0, 0, 0));
  return reinterpret_cast<INT_PTR>(BlackBrush());
}

// A restarted shell has forgotten the icon, and refuses every later change
// to it, until its owner adds it again; once the panel has closed there is
// no icon to give back.
BOOL OnTaskbarCreated(HWND panel) {
  if (state.trayIconShown) AddTrayIconAgain(panel);
  return TRUE;
}

void NoteWorkAreaNews() { state.workAreaNews = true; }

void OnSettingChange(WPARAM what) {
  if (what == SPI_SETWORKAREA) NoteWorkAreaNews();
}

void OnDestroy(HWND panel) {
  if (panelWindow == panel) panelWindow = nullptr;
}

// --- worker outlets --------------------------------------------------------

void PanelProgressText(const char* text) { SetPanelItemText(IDC_PANEL_TIME, text); }
void PanelShowStatus(StatusKind kind) { ShowStatus(ControlWindow(), kind); }
void PanelLaunchButtons(bool enable) {
  HWND panel = panelWindow;
  if (!panel) return;
  for (int id : {IDC_PANEL_MAIN, IDC_PANEL_SETUP, IDC_PANEL_LIST})
    EnableWindow(GetDlgItem(panel, id), enable ? TRUE : FALSE);
}

}  // namespace

INT_PTR CALLBACK MainPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return OnInitDialog(panel);
    case WM_TIMER: OnTimer(panel, wParam); return TRUE;
    case WM_COMMAND: OnCommand(panel, LOWORD(wParam)); return TRUE;
    case WM_CLOSE: OnClose(panel); return TRUE;
    case WM_DRAWITEM: OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
    case WM_CTLCOLORSTATIC: return OnStaticColour(reinterpret_cast<HDC>(wParam));
    case WM_CTLCOLORDLG: return reinterpret_cast<INT_PTR>(BlackBrush());
    case WM_SETTINGCHANGE: OnSettingChange(wParam); return FALSE;
    case WM_DISPLAYCHANGE: NoteWorkAreaNews(); return FALSE;
    case WM_DESTROY: OnDestroy(panel); return FALSE;
    default:
      // A registered message has no constant to switch on.
      if (message == TaskbarCreatedMessage()) return OnTaskbarCreated(panel);
      return FALSE;
  }
}

INT_PTR RunMainPanel(HWND owner) {
  return DialogBoxParamA(GetModuleHandleA(nullptr), kPanelTemplate, owner, MainPanelProc, 0);
}

HWND MainPanelWindow() { return panelWindow; }

void SetPanelItemText(int id, const char* text) {
  // From a worker this is a SendMessage: it returns once the user-interface
  // thread has taken the text.
  if (HWND panel = panelWindow) SetDlgItemTextA(panel, id, text);
}

bool ArmPanelTimer(HWND panel, UINT_PTR id, DWORD* code) {
  UINT period = kTickMs;
  if (id == kBroadcastTimer) period = kBroadcastMs;
  if (id == kMinuteTimer) period = kMinuteMs;
  if (SetTimer(panel, id, period, nullptr)) return true;
  *code = GetLastError();
  return false;
}

void DockPanel(HWND panel, bool force) {
  const RECT area = ReadWorkArea();
  state.workArea = area;
  // Measured by the outer edge, so the whole frame stays on the screen, one
  // pixel inside the work area's right and bottom edges.
  const LONG width = state.panelSize.cx + state.frameSize.cx;
  const LONG height = state.panelSize.cy + state.frameSize.cy;
  SetWindowPos(panel, HWND_TOP, area.right - width - 1, area.bottom - height - 1, 0, 0, SWP_NOSIZE);
  if (!force && area.right == state.lastSentRight && area.bottom == state.lastSentBottom) return;
  const auto settings = CurrentSettings();
  if (HWND mainProgram = FindWindowA(kMainProgramClass, nullptr)) {
    PostMessageA(mainProgram, kNoticeMessage, kDesktopBottom, settings->DesktopY != 0 ? settings->DesktopY : area.bottom);
    PostMessageA(mainProgram, kNoticeMessage, kDesktopRight, settings->DesktopX != 0 ? settings->DesktopX : area.right);
  }
  state.lastSentRight = area.right;
  state.lastSentBottom = area.bottom;
}

void FormatClockTexts(char* date, unsigned dateSize, char* time, unsigned timeSize) {
  const SYSTEMTIME t = ClockLocalTime();
  if (date && dateSize) std::snprintf(date, dateSize, "%04d.%02d.%02d", t.wYear, t.wMonth, t.wDay);
  if (time && timeSize) std::snprintf(time, timeSize, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
}

// Docks the panel again when the work area's corner has moved.
void RedockIfMoved(HWND panel) {
  const RECT area = ReadWorkArea();
  if (area.right != state.workArea.right || area.bottom != state.workArea.bottom) DockPanel(panel, false);
}

void PanelTick(HWND panel) {
  if (state.workAreaNews) {
    state.workAreaNews = false;
    RedockIfMoved(panel);
  }

  // The clock is read once per tick: the jump test, the seconds value and
  // the texts all take the same instant.
  const SYSTEMTIME now = LocalNow();
  ClockJumpTest(now);
  SetClockLocalTime(now);
  // While a status owns the lines the second is not taken, so the first
  // tick after the status ends draws the clock again.
  if (now.wSecond != state.lastShownSecond && !PanelBusy()) {
    state.lastShownSecond = now.wSecond;
    char date[32], time[32];
    FormatClockTexts(date, sizeof date, time, sizeof time);
    SetDlgItemTextA(panel, IDC_PANEL_DATE, date);
    SetDlgItemTextA(panel, IDC_PANEL_TIME, time);
  }

  PollSiblings(panel);
}

void MinuteWork(HWND panel) {
  const auto settings = CurrentSettings();
  if (settings->AutoBackup != 0) {
    if (state.backupMinuteCount + 1 < settings->AutoBackupTimeMin) {
      ++state.backupMinuteCount;
    } else {
      state.backupMinuteCount = 0;
      state.netConfigOpen = FindWindowA(kNetToolClass, nullptr) != nullptr;
      const bool client = IsClientMode(*settings);
      if (client) state.serverMainActive = ReadServerMainActive(*settings, 0);
      const bool mainRuns = client ? state.serverMainActive != 0 : (ActivityMask() & kMainProgramActive) != 0;
      if (!PanelBusy() && !MainWarned() && !state.netConfigOpen && (mainRuns || settings->AutoBackupAlways != 0))
        backupStarter();  // a thread that cannot start waits for the next period
    }
  }

  if (state.firstStartState == 1) {
    if (state.firstStartCount >= kFirstStartMinutes) {
      state.firstStartState = 2;
      WriteSystem5String("FirstStartV14", "2");
      SetFirstStartCleanup(true);
    } else {
      ++state.firstStartCount;
    }
  }

  SweepVdmTemps();
  RedockIfMoved(panel);
}

void ArmBackupStartTimer() {
  if (HWND panel = panelWindow) SetTimer(panel, kBackupStartTimer, kBackupStartMs, nullptr);
}

void SetFirstStartState(int value) { state.firstStartState = value; }
int FirstStartState() { return state.firstStartState; }

void InstallPanelOutlets() {
  Outlets& outlets = TheOutlets();
  outlets.ProgressText = PanelProgressText;
  outlets.ShowStatus = PanelShowStatus;
  outlets.LaunchButtons = PanelLaunchButtons;
}

void SetBackupStarter(bool (*starter)()) { backupStarter = starter ? starter : StartBackupRun; }

void ResetPanelState() { state = PanelState{}; }
