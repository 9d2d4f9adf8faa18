// Shared parts of the suite stand-ins: what each records, how tests steer it,
// and how it talks to the start-up manager.
//
// Every stand-in appends one line per event to "<name>.rec" in its current
// directory (the ProgramDir it was started in):
//   started <command line>      received <code> <value>
//   sent <code> <value>         replied <code> <value>
//   nowindow <code> <value>     ended
// Tests steer a stand-in with switches "/key=value" on its command line or,
// since the start-up manager starts the suite with no parameters, with the
// same keys in the section [<name>] of "standins.ini" in that directory. The
// command line wins.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Posted to a stand-in's window by tests (never sent by the suite itself).
inline constexpr UINT kStandInQuit = WM_APP + 1;         // end as on WM_CLOSE
inline constexpr UINT kStandInNotice = WM_APP + 2;       // send WM_USER wParam/lParam to "TAVRO Start"
inline constexpr UINT kStandInMarkActive = WM_APP + 3;   // write VudurOdAActive=1 now

struct Notice {
  WPARAM code;
  LPARAM value;
};

// The stand-in's name (its record file and control section); call first.
void StandInBegin(const char* name);
void Record(const char* format, ...);

std::string Control(const char* key, const char* fallback);
int ControlInt(const char* key, int fallback);

// "296:1,296:12,295:4,296:255" -> notices in order; junk items are skipped.
std::vector<Notice> ParseScript(const std::string& text);

// Sends one notice to the window of class "TAVRO Start" and waits for its
// reply, recording "sent" before and "replied" after; records "nowindow" when
// the start-up manager is not running.
void SendToStartManager(const Notice& notice);
// The "Script" control (default given), each notice "Delay" ms apart.
void RunScript(const char* defaultScript);

// A stand-in that is a top-level window of the given class: records every
// WM_USER it receives, runs its script on a worker thread once the window
// exists, ends on WM_CLOSE or kStandInQuit. keepsActive: the main program's
// duty to keep [System5] "VudurOdAActive" non-zero while it runs.
struct WindowStandIn {
  const char* name;
  const char* windowClass;
  const char* caption;
  const char* defaultScript;
  bool keepsActive;
};
int RunWindowStandIn(HINSTANCE instance, const WindowStandIn& standIn);
