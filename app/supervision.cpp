#include "app/supervision.h"

#include <cstdio>
#include <cstring>

#include "app/dialog_helpers.h"
#include "app/graphics.h"
#include "app/housekeeping.h"
#include "app/main_panel.h"
#include "app/window_ids.h"
#include "core/ini_guard.h"
#include "core/settings.h"
#include "core/suite.h"
#include "platform/clock.h"
#include "platform/run_flags.h"
#include "platform/shell.h"
#include "platform/tray.h"
#include "res/resource.h"
#include "res/resource_names.h"

namespace {

constexpr UINT kTrayIconId = 1;
constexpr DWORD kRestartDelayMs = 1000;

// The seconds value of the previous tick; 0 before the first.
uint32_t previousClockTime = 0;

bool WindowOfClassExists(const char* windowClass) { return FindWindowA(windowClass, nullptr) != nullptr; }

// The ".bat" lets a site wrap a program; the ".exe" is the program itself.
void LaunchPair(const char* batFile, const char* exeFile) {
  if (ShellOpenIn(Paths().ProgramDir.c_str(), batFile, nullptr, SW_HIDE) <= 32) ShellOpenIn(Paths().ProgramDir.c_str(), exeFile, nullptr, SW_HIDE);
}

// The ini file as it stood when the tick first found the key not saying
// "0", and when that was.
std::optional<FileLook> keyNotZero;
ULONGLONG keyNotZeroSince = 0;

// The suite's own programs write this key too, so it is rewritten only when
// it does not already say "0", and only when the ticks have found it not
// saying "0" in the same, unchanged file for kIniSteadyMs (core/ini_guard.h
// says why).
void MarkMainProgramInactive() {
  const std::string& ini = Paths().MainIniPath;
  if (ini.empty()) return;
  char value[16] = {};
  GetPrivateProfileStringA("System5", "VudurOdAActive", "", value, sizeof value, ini.c_str());
  if (std::strcmp(value, "0") == 0) {
    keyNotZero.reset();
    return;
  }
  const std::optional<FileLook> now = LookThatTells(ini);
  if (!SameIniLook(now, keyNotZero)) {
    keyNotZero = now;
    keyNotZeroSince = GetTickCount64();
    return;
  }
  if (GetTickCount64() - keyNotZeroSince < kIniSteadyMs) return;
  WriteSystem5String("VudurOdAActive", "0");
  keyNotZero.reset();
}

unsigned PollMainProgram(HWND panel, unsigned mask) {
  if (WindowOfClassExists(kMainProgramClass)) {
    if (!(ActivityMask() & kMainProgramActive)) BroadcastTime();  // it has just appeared
    EnableItem(panel, IDC_PANEL_MAIN, false);
    return mask | kMainProgramActive;
  }
  MarkMainProgramInactive();
  mask &= ~kMainProgramActive;
  if (RestartPending()) {
    WaitMilliseconds(kRestartDelayMs);
    StartMainProgramRoad();
    SetRestartPending(false);
  }
  EnableItem(panel, IDC_PANEL_MAIN, true);
  return mask;
}

unsigned PollConfiguration(HWND panel, unsigned mask) {
  const bool running = WindowOfClassExists(kConfigurationClass);
  EnableItem(panel, IDC_PANEL_SETUP, !running);
  return running ? mask | kConfigurationActive : mask & ~kConfigurationActive;
}

unsigned PollEventList(HWND panel, unsigned mask) {
  if (WindowOfClassExists(kEventListClass)) {
    EnableItem(panel, IDC_PANEL_LIST, false);
    return mask | kEventListActive;
  }
  EnableItem(panel, IDC_PANEL_LIST, true);
  DeleteListScratchTables();
  return mask & ~kEventListActive;
}

void PostToClass(const char* windowClass, WPARAM code, LPARAM value) {
  // Without the window there is nobody to tell; a null window would post
  // to our own thread instead.
  if (HWND target = FindWindowA(windowClass, nullptr)) PostMessageA(target, kNoticeMessage, code, value);
}

}  // namespace

// Starts the main program the way this station does: a client has no local
// databases to re-index, so it starts the main program at once; otherwise
// the re-index tool runs first and its completion notice starts the program.
void StartMainProgramRoad() {
  if (IsClientMode(*CurrentSettings())) {
    LaunchMainProgram();
  } else {
    SetIndexRunPending(true);
    LaunchIndexTool();
  }
}

const char* TrayIconName(unsigned mask) { return kTrayIconSet[mask & 7]; }

void BuildTooltip(unsigned mask, char* out, unsigned size) {
  if (!out || size == 0) return;
  std::snprintf(out, size, "DoR - %s\nSetup - %s\nList - %s", (mask & kMainProgramActive) ? "active" : "inactive",
                (mask & kConfigurationActive) ? "active" : "inactive", (mask & kEventListActive) ? "active" : "inactive");
}

void UpdateTrayIcon(HWND panel, TrayAction action, const char* icon) {
  NOTIFYICONDATAA record{};
  // The first layout of the record: every shell version reads it, and the
  // program needs nothing of the later fields.
  record.cbSize = NOTIFYICONDATAA_V1_SIZE;
  record.hWnd = panel;
  record.uID = kTrayIconId;
  record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  record.uCallbackMessage = kTrayCallback;
  record.hIcon = IconByName(icon);
  BuildTooltip(ActivityMask(), record.szTip, sizeof record.szTip);
  DWORD shellAction = NIM_ADD;
  if (action == kTrayChange) shellAction = NIM_MODIFY;
  if (action == kTrayDelete) shellAction = NIM_DELETE;
  HandToTray(shellAction, record);  // a tray that refuses is not reported
}

void AddTrayIconAgain(HWND panel) { UpdateTrayIcon(panel, kTrayAdd, TrayIconName(ActivityMask())); }

void PollSiblings(HWND panel) {
  unsigned mask = ActivityMask();
  mask = PollMainProgram(panel, mask);
  mask = PollConfiguration(panel, mask);
  mask = PollEventList(panel, mask);
  if (mask == ActivityMask()) return;
  SetActivityMask(mask);
  HWND closeButton = panel ? GetDlgItem(panel, IDC_PANEL_CLOSE) : nullptr;
  // The program may end only when no suite program runs, so the close button
  // is offered only then.
  if (closeButton) ShowWindow(closeButton, mask == 0 ? SW_RESTORE : SW_HIDE);
  UpdateTrayIcon(panel, kTrayChange, TrayIconName(mask));
}

void BroadcastTime() {
  SetClockTime(CurrentSeconds());
  const LPARAM now = static_cast<LPARAM>(ClockTime());
  PostToClass(kMainProgramClass, kTimeBroadcast, now);
  PostToClass(kConfigurationClass, kTimeBroadcast, now);
  PostToClass(kEventListClass, kTimeBroadcast, now);
}

void ClockJumpTest(const SYSTEMTIME& local) {
  const uint32_t now = SecondsFromLocal(local);
  SetClockTime(now);
  // A step of two seconds or more forward, or any step back, reaches the
  // suite at once rather than at the next five-second broadcast.
  if (previousClockTime != 0 && (now > previousClockTime + 1 || now < previousClockTime)) BroadcastTime();
  previousClockTime = now;
}

void ResetSupervision() {
  previousClockTime = 0;
  keyNotZero.reset();
}

void LaunchIndexTool() { LaunchPair(kIndexToolBat, kIndexToolExe); }
void LaunchMainProgram() { LaunchPair(kMainProgramBat, kMainProgramExe); }
void LaunchConfiguration() { LaunchPair(kConfigurationBat, kConfigurationExe); }
void LaunchEventList() { LaunchPair(kEventListBat, kEventListExe); }
