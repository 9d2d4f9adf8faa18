// A stand-in for the shell's tray: a top-level window of class
// "Shell_TrayWnd" owned by a thread of the test process. The shell library
// of the program under test finds it by that class and hands every
// notification-icon request to it as WM_COPYDATA, in the library's own
// layout; the recorder keeps each request so tests can read the icon and
// tooltip the program showed.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

struct TrayRequest {
  DWORD action = 0;  // NIM_ADD, NIM_MODIFY, NIM_DELETE
  HWND owner = nullptr;
  UINT id = 0;
  UINT flags = 0;
  UINT callbackMessage = 0;
  UINT iconWidth = 0;
  UINT iconHeight = 0;
  std::string tip;
  std::string iconBits;  // the mask's bits followed by the colour's
  bool wellFormed = false;  // the data was as long as its header says
};

// Creates the tray window; false (with a reason) when this process's window
// would not be the one the shell library finds first.
bool StartTrayRecorder(std::string* why);
void StopTrayRecorder();
// What a restarted shell does: the tray window goes, a new one (recording
// afresh) takes its place, and the registered "TaskbarCreated" message goes
// to every top-level window.
bool RestartTrayRecorder(std::string* why);
std::vector<TrayRequest> TrayRequests();

// The name of the icon resource of tvstart.exe whose bits equal these, ""
// when none or more than one does.
std::string IconNameOfBits(const std::string& bits);
