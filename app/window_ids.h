// The timers and private messages of the program's own windows, in one
// place. (The notices of the suite are in core/suite.h, the control ids in
// res/resource.h.)
#pragma once

#include <windows.h>

// Timers, by the window that owns them.
constexpr UINT_PTR kOpenPanelTimer = 100;    // ControlWindow: opens the panel, once, after 1 ms
constexpr UINT_PTR kTickTimer = 101;         // MainPanel, 100 ms: re-dock, clock, siblings
constexpr UINT_PTR kBroadcastTimer = 102;    // MainPanel, 5 s: the clock to the suite
constexpr UINT_PTR kMinuteTimer = 104;       // MainPanel, 60 s: automatic backups, first start, sweep
constexpr UINT_PTR kBackupStartTimer = 106;  // MainPanel, 30 s once: arms the minute timer
constexpr UINT_PTR kServerPollTimer = 107;   // ServerRestoreDialog, 200 ms, then 5 s

// Private messages.
// A restore run's change to the archive dialog, sent from its worker so the
// change is made on the dialog's own thread.
constexpr UINT kArchiveOutletMessage = WM_APP + 71;
// The tray icon's callback (not acted upon).
constexpr UINT kTrayCallback = WM_APP + 100;
