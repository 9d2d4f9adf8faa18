/*
 * Reads and drives dialog controls through window messages and waits for background work by
 * pumping the calling thread's queue. Clicks are sent synchronously, so the dialog's handler has
 * returned when Press, Tick or Notify comes back. What a worker does later has to be awaited with
 * PumpUntil, which dispatches messages between checks so that a worker sending to the dialog is
 * not blocked. The rest finds message boxes, counts log entries and has a second process hold a
 * file open.
 */
#include "tests/dialogs/dialog_support.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/test_support.h"

// The buffer starts zeroed, so a missing control gives an empty string. Text beyond 1023
// characters is cut.
std::string ItemText(HWND dialog, int id) {
  char text[1024] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// A control that does not exist reads as disabled.
bool ItemEnabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

bool ItemChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// A missing control makes the count 0 and an error makes it -1. Both give an empty vector.
// CB_GETLBTEXT takes no buffer size, so entries must stay under 1024 characters.
std::vector<std::string> ComboEntries(HWND dialog, int id) {
  std::vector<std::string> entries;
  const LRESULT count = SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[1024] = {};
    SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    entries.push_back(text);
  }
  return entries;
}

// Gives -1 when nothing is selected.
int ComboSelection(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0));
}

std::vector<std::string> ListLines(HWND dialog, int id) {
  std::vector<std::string> lines;
  const LRESULT count = SendDlgItemMessageA(dialog, id, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[1024] = {};
    SendDlgItemMessageA(dialog, id, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    lines.push_back(text);
  }
  return lines;
}

int ListSelection(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageA(dialog, id, LB_GETCURSEL, 0, 0)); }

LOGFONTA ItemFont(HWND dialog, int id) {
  LOGFONTA font{};
  HFONT handle = reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, id, WM_GETFONT, 0, 0));
  // WM_GETFONT answers null when a control draws with the system font, so that font is described
  // instead.
  if (!handle) handle = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  GetObjectA(handle, sizeof font, &font);
  return font;
}

void Press(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  // A failed ASSERT leaves only this helper. The test that called it goes on.
  ASSERT_TRUE(button) << "no control " << id;
  ASSERT_TRUE(IsWindowEnabled(button)) << "control " << id << " is disabled";
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void Tick(HWND dialog, int id, bool checked) {
  HWND box = GetDlgItem(dialog, id);
  ASSERT_TRUE(box) << "no control " << id;
  ASSERT_TRUE(IsWindowEnabled(box)) << "check box " << id << " is disabled";
  // BM_SETCHECK changes the mark without telling the dialog. The mark is set first so that a
  // handler reading it on the command sees the new state.
  SendMessageA(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(box));
}

// Does not look at the enabled state, so tests can send commands that a disabled control would
// never produce.
void Notify(HWND dialog, int id, int code) {
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

namespace {
void DispatchPending() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}
}  // namespace

// Waits at most about 3000 times 10 ms, or 30 seconds, and less when messages arrive. After the
// last round it dispatches and checks once more, so an effect that came during the final wait
// still counts.
bool PumpUntil(const std::function<bool()>& done, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    DispatchPending();
    if (done()) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  DispatchPending();
  return done();
}

void PumpFor(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    DispatchPending();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  DispatchPending();
}

// "#32770" is the system's window class for dialogs, message boxes included. The whole caption
// must match.
HWND FindBox(const char* caption) { return FindWindowA("#32770", caption); }

std::string BoxText(HWND box) { return ItemText(box, 0xFFFF); }

int CountLogEntries(const std::string& logPath, const std::string& text) {
  std::istringstream lines(ReadFileBytes(logPath));
  std::string line;
  int count = 0;
  // An entry begins with a digit, so continuation lines that contain the text are not counted.
  while (std::getline(lines, line))
    if (line.size() > 4 && isdigit(static_cast<unsigned char>(line[0])) && line.find(text) != std::string::npos)
      ++count;
  return count;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

namespace {
std::string HoldToolPath() {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string dir = self;
  // Cuts the file name and then the last folder: "x\bin\t.exe" becomes "x\bin", then "x", and the
  // result is "x\tools\tvhold.exe".
  dir.resize(dir.find_last_of('\\'));
  return dir.substr(0, dir.find_last_of('\\')) + "\\tools\\tvhold.exe";
}
}  // namespace

HeldFile::HeldFile(const std::string& path) {
  const std::string marker = path + ".held";
  // Built by appending: GCC 12 warns (-Wrestrict, wrongly) on a literal
  // added in front of a temporary string.
  std::string command = "\"";
  command += HoldToolPath();
  command += "\" \"" + path + "\" 600 \"" + marker + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "tvhold.exe did not start: " << GetLastError();
    return;
  }
  // The helper process reports through the marker file. Any content ends the wait, but only
  // exactly "held" counts as success.
  held = PumpUntil([&] { return !ReadFileBytes(marker).empty(); }) && ReadFileBytes(marker) == "held";
  DeleteFileA(marker.c_str());
}

HeldFile::~HeldFile() {
  if (!process.hProcess) return;
  TerminateProcess(process.hProcess, 0);
  // TerminateProcess only starts the end of the process. The wait, of up to 10 seconds, lets the
  // system close its file handles before the test goes on.
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
}
