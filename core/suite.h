// The contract with the suite's other programs: the window classes they are
// found by, the files they are started from and the WM_USER notice codes.
#pragma once

#include <windows.h>

// Our own class: the suite finds the ControlWindow by it, and it is the
// single-instance key.
inline constexpr char kControlClass[] = "TAVRO Start";
inline constexpr char kProgramTitle[] = "TAVRO Start";

inline constexpr char kMainProgramClass[] = "TAVRO DoR";
inline constexpr char kConfigurationClass[] = "TAVRO ZorEz";
inline constexpr char kEventListClass[] = "TAVRO List";
inline constexpr char kNetToolClass[] = "Tv Net";

inline constexpr char kNetToolFile[] = "tvnet.exe";
inline constexpr char kPowerToolFile[] = "tvpower.exe";

// Launch files: the ".bat" is tried first, then the ".exe".
inline constexpr char kIndexToolBat[] = "tvindex.bat";
inline constexpr char kIndexToolExe[] = "tvindex.exe";
inline constexpr char kMainProgramBat[] = "tavro_1.bat";
inline constexpr char kMainProgramExe[] = "tavro_1.exe";
inline constexpr char kConfigurationBat[] = "tvcfg_1.bat";
inline constexpr char kConfigurationExe[] = "tvcfg_1.exe";
inline constexpr char kEventListBat[] = "tvlst_1.bat";
inline constexpr char kEventListExe[] = "tvlst_1.exe";

// Every notice is WM_USER with the code in wParam.
inline constexpr UINT kNoticeMessage = WM_USER;
enum NoticeCode : WPARAM {
  kLaunchRequest = 293,
  kMainWarning = 295,
  kStartupProgress = 296,
  kDesktopRight = 297,
  kDesktopBottom = 298,
  kReloadSettings = 299,
  kReloadSettingsWithSerial = 300,
  kTimeBroadcast = 308,
};

// StartupProgress sub-codes that end a start.
inline constexpr LPARAM kIndexToolFinished = 254;
inline constexpr LPARAM kMainProgramStarted = 255;
