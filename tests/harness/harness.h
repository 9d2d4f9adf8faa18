// End-to-end harness: lays out an installation, starts the real tvstart.exe
// and the suite stand-ins in it, and inspects them from this process the way
// another program on the desktop would (window texts, dialog items, message
// boxes), then makes sure nothing is left running.
//
// Every call that waits takes a bound and reports whether the condition
// came true; none of them asserts, so tests say what they expect.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/file_holder.h"
#include "tests/support/test_support.h"  // Lower and the other shared helpers

// ---- The build's programs (Windows paths) ----
std::string TvStartExe();
std::string ToolPath(const char* file);  // tools/ output: stand-ins, tvhold
std::string WindowsPath(const char* hostPath);  // a path of the build as Wine names it


// ---- An installation below a root directory ----
struct Installation {
  std::string root;      // ROOT: the WorkDir when configured
  std::string programs;  // ROOT\Programs: the ProgramDir
  std::string mainIni;   // ROOT\Programs\vuduroda.ini as the program builds it (lower-cased dir)
  std::string error;     // "" when the layout succeeded
};
Installation MakeInstallation(const std::string& root, bool withWorkDir = true);
// A key of [name] in "standins.ini" (a stand-in's control, see tools/standin.h).
void SetStandInControl(const Installation& inst, const char* name, const char* key, const char* value);
// The lines a stand-in recorded into "<name>.rec" in the Programs directory.
std::vector<std::string> StandInRecord(const Installation& inst, const char* name);
bool RecordHas(const Installation& inst, const char* name, const std::string& line);

// ---- Processes ----
struct Process {
  HANDLE handle = nullptr;
  DWORD id = 0;
};
// CreateProcessA with CREATE_SUSPENDED, tried once more when Wine's loader
// did not report in time (1359); false with the failure's code.
bool CreateSuspended(const std::string& exe, std::string commandLine, const std::string& currentDir,
                     PROCESS_INFORMATION* info, DWORD* failure);
// Starts exe with the given current directory; every process started here is
// ended by EndEverything.
Process StartProcess(const std::string& exe, const std::string& arguments, const std::string& currentDir);
Process StartTvStart(const Installation& inst);
Process StartStandIn(const Installation& inst, const char* file, const std::string& arguments = "");
bool IsRunning(const Process& p);
// Waits for the process to end; true with its exit code when it did.
bool WaitForExit(const Process& p, DWORD timeoutMs, DWORD* exitCode);
// Ends tvstart: the panel's close command 109 first (refused while suite
// programs run), then TerminateProcess with kTerminatedExitCode. Returns the
// exit code.
constexpr DWORD kTerminatedExitCode = 0xDEAD;
DWORD StopTvStart(Process& p);
// Ends every process started here, anything the suite started from them, and
// any suite window still open on the desktop; closes handles.
void EndEverything();

// ---- Windows of other processes ----
// A top-level window by class and/or caption (nullptr: any), optionally of
// one process.
HWND FindTopWindow(const char* windowClass, const char* caption = nullptr, DWORD processId = 0);
HWND WaitForWindow(const char* windowClass, const char* caption = nullptr, DWORD processId = 0,
                   DWORD timeoutMs = 15000);
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 15000);
DWORD WindowProcess(HWND window);

std::string WindowText(HWND window);
std::string ItemText(HWND dialog, int id);
bool ItemEnabled(HWND dialog, int id);
bool ItemVisible(HWND dialog, int id);
std::vector<std::string> ComboItems(HWND dialog, int id);
std::vector<std::string> ListItems(HWND dialog, int id);
int CheckState(HWND dialog, int id);  // BST_UNCHECKED, BST_CHECKED, -1 no such item

// tvstart's windows: the ControlWindow and the main panel (the dialog that
// holds the close button 109).
HWND ControlWindowOf(DWORD processId);
HWND PanelOf(DWORD processId);

// WM_USER notices. SendNotice waits for the handling (false when it did not
// finish within the bound, e.g. a box is waiting for the operator).
bool SendNotice(HWND window, WPARAM code, LPARAM value, DWORD timeoutMs = 10000);
bool PostNotice(HWND window, WPARAM code, LPARAM value);

// ---- Message boxes ----
struct MessageBoxInfo {
  HWND window = nullptr;
  HWND owner = nullptr;
  std::string caption;
  std::string text;     // the static with id 0xFFFF
};
std::vector<MessageBoxInfo> MessageBoxesOf(DWORD processId);
bool WaitForMessageBox(DWORD processId, MessageBoxInfo* box, DWORD timeoutMs = 15000);
// Presses the box's button with that id (IDOK, IDYES ...) and waits until
// the box is gone.
bool AnswerMessageBox(const MessageBoxInfo& box, int buttonId);

// ---- Evidence when a wait fails ----
// What the desktop shows at this moment, kept for the failure message: every
// top-level window of the given processes (shown or hidden) and every shown
// window of the others, one line each with its process, class, caption and,
// for a message box, its text; with it the desktop's picture, saved with the
// lines as NAME.bmp and NAME.txt in the test's working directory (the build
// tree: the scratch directory goes with the test). Returns the lines and
// where the files are.
std::string KeepDesktopEvidence(const std::string& name, const std::vector<DWORD>& processIds);

// ---- Holding a file open (tools/tvhold.exe) ----
// Opens path without sharing in another process for up to seconds; returns
// once the file is held (Process.handle null when holding failed).
Process HoldFile(const std::string& path, unsigned seconds = 120);

// ---- List texts through the Unicode messages ----
// The entries of a drop-down list or list box of another process. Under Wine
// the ANSI CB_GETLBTEXT and LB_GETTEXT sent across processes hand back the
// text in UTF-16 while counting ANSI characters, so a buffer sized by the
// ANSI length overflows and the text reads as its first character; these
// ask with the wide messages and convert to the ANSI code page here.
std::vector<std::string> ComboTexts(HWND dialog, int id);
std::vector<std::string> ListTexts(HWND dialog, int id);
