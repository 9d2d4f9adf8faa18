// station_driver.exe: the operator of one station in the two-station
// scenario, run inside that station's own Wine prefix and desktop.
//   station_driver name                   prints the computer name the station reports
//   station_driver ini FILE SECTION KEY VALUE
//                                         writes one ini value (the platform's profile call)
//   station_driver start EXE PROGRAMDIR   starts tvstart.exe in its ProgramDir and
//                                         returns once its panel is up (the program runs on)
//   station_driver round INI AT_MS        presses the archive's "Create Backup" at the
//                                         wall-clock millisecond AT_MS (Unix time), waits
//                                         until the run has ended, answers and reports every
//                                         message box the station shows meanwhile
// A round prints one "key value" line each: computer, pressed (Unix ms of the
// press), late (ms after AT_MS), began, ended, stem (LastBackupTime after the
// run), then "box CAPTION<TAB>TEXT" per box and "result ok" or
// "result <what failed>". Exit code 0 when the round ran to its end.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/support/test_support.h"

namespace {

constexpr char kControlClass[] = "TAVRO Start";
constexpr char kIdleCaption[] = "TAVRO Start";
constexpr char kBusyCaption[] = "Create Backup...";
constexpr char kArchiveCaption[] = "TAVRO Start - Archive - Backup";
constexpr int kArchiveButton = 104;  // on the panel
constexpr int kCreateBackup = 101;   // in the archive dialog
constexpr int kExit = 2;
constexpr int kPanelDate = 110;
constexpr DWORD kStartBoundMs = 60000;
constexpr DWORD kRunBoundMs = 240000;  // a bound on waiting, never a measured time

// Wall-clock milliseconds since 1970: both stations' drivers read the same
// host clock, so an agreed millisecond is the same moment for both.
long long NowMs() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const unsigned long long ticks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return static_cast<long long>((ticks - 116444736000000000ULL) / 10000ULL);
}

// "YYYY.MM.DD", what the panel's date line shows once the clock has it back.
bool IsDateText(const std::string& text) {
  if (text.size() != 10 || text[4] != '.' || text[7] != '.') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Tabs and line ends of a box's text would break the report's lines.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return text;
}

struct Station {
  DWORD processId = 0;
  HWND control = nullptr;
  HWND panel = nullptr;
  std::vector<MessageBoxInfo> boxes;
};

bool FindStation(Station& s) {
  s.control = FindTopWindow(kControlClass);
  if (!s.control) return false;
  s.processId = WindowProcess(s.control);
  s.panel = PanelOf(s.processId);
  return s.panel != nullptr;
}

// Answers every box the program shows, as the operator would (OK, else the
// box's other way out), and keeps what it said.
void AnswerBoxes(Station& s) {
  for (const MessageBoxInfo& seen : MessageBoxesOf(s.processId)) {
    MessageBoxInfo box = seen;
    WaitForMessageBox(s.processId, &box, 5000);
    s.boxes.push_back(box);
    for (int button : {IDOK, IDYES, IDCANCEL, IDNO})
      if (GetDlgItem(box.window, button) && AnswerMessageBox(box, button)) break;
  }
}

HWND OpenArchive(Station& s) {
  if (HWND open = FindTopWindow("#32770", kArchiveCaption, s.processId)) return open;
  PostMessageA(s.panel, WM_COMMAND, MAKEWPARAM(kArchiveButton, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(s.panel, kArchiveButton)));
  HWND archive = WaitForWindow("#32770", kArchiveCaption, s.processId, kStartBoundMs);
  if (!archive || !WaitUntil([&] { return IsWindowVisible(archive) != FALSE; })) return nullptr;
  // Ready once its initialisation has run and it answers its own loop.
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(archive, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
  return archive;
}

int Round(const std::string& ini, long long atMs) {
  Station s;
  if (!FindStation(s)) {
    std::printf("result no running tvstart.exe on this desktop\n");
    return 1;
  }
  char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof computer;
  GetComputerNameA(computer, &size);
  std::printf("computer %s\n", computer);
  const std::string before = ReadIni(ini, "System5", "LastBackupTime", "");
  HWND archive = OpenArchive(s);
  if (!archive) {
    std::printf("result the archive dialog did not open\n");
    return 1;
  }

  // Sleep most of the way, then spin the last stretch so the press lands on
  // the agreed millisecond.
  while (NowMs() < atMs - 30) Sleep(10);
  while (NowMs() < atMs) {
  }
  PostMessageA(archive, WM_COMMAND, MAKEWPARAM(kCreateBackup, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(archive, kCreateBackup)));
  const long long pressed = NowMs();
  std::printf("pressed %lld\nlate %lld\n", pressed, pressed - atMs);

  // The run has begun once the caption says so, or (a run too short to be
  // seen) once it has stamped its time.
  const bool began = WaitUntil([&] {
    AnswerBoxes(s);
    return WindowText(s.control) == kBusyCaption || ReadIni(ini, "System5", "LastBackupTime", "") != before;
  }, kRunBoundMs);
  std::printf("began %lld\n", NowMs());
  // Ended: the caption is back, the date line holds a date again, no box waits.
  const bool ended = began && WaitUntil([&] {
    AnswerBoxes(s);
    return WindowText(s.control) == kIdleCaption && IsDateText(ItemText(s.panel, kPanelDate)) &&
           MessageBoxesOf(s.processId).empty();
  }, kRunBoundMs);
  std::printf("ended %lld\n", NowMs());
  std::printf("stem %s\n", ReadIni(ini, "System5", "LastBackupTime", "").c_str());

  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(archive, WM_COMMAND, MAKEWPARAM(kExit, BN_CLICKED),
                      reinterpret_cast<LPARAM>(GetDlgItem(archive, kExit)), SMTO_NORMAL, 5000, &ignored);
  const bool closed = WaitUntil([&] { return !IsWindow(archive); });
  AnswerBoxes(s);
  for (const MessageBoxInfo& box : s.boxes)
    std::printf("box %s\t%s\n", OneLine(box.caption).c_str(), OneLine(box.text).c_str());
  const char* result = !began ? "the run did not begin" : !ended ? "the run did not end"
                     : !closed ? "the archive dialog stayed open" : "ok";
  std::printf("result %s\n", result);
  return began && ended && closed ? 0 : 1;
}

// Started outside any job: the program goes on running after this driver
// ends, as one started from the desktop does.
int Start(const std::string& exe, const std::string& programDir) {
  PROCESS_INFORMATION info{};
  DWORD failure = ERROR_SUCCESS;
  // The harness's start, which tries a start that met Wine's 1359 once more.
  if (!CreateSuspended(exe, "\"" + exe + "\"", programDir, &info, &failure)) {
    std::printf("result cannot start %s in %s (%lu)\n", exe.c_str(), programDir.c_str(), failure);
    return 1;
  }
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  Station s;
  const bool up = WaitUntil([&] { return FindStation(s) && s.processId == info.dwProcessId; }, kStartBoundMs);
  AnswerBoxes(s);
  for (const MessageBoxInfo& box : s.boxes)
    std::printf("box %s\t%s\n", OneLine(box.caption).c_str(), OneLine(box.text).c_str());
  std::printf("pid %lu\nresult %s\n", info.dwProcessId, up ? "ok" : "no panel");
  CloseHandle(info.hProcess);
  return up ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The report is read through a pipe, also when the driver is cut off.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "name") {
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof computer;
    if (!GetComputerNameA(computer, &size)) return 1;
    std::printf("%s\n", computer);
    return 0;
  }
  if (command == "ini" && argc == 6) return WritePrivateProfileStringA(argv[3], argv[4], argv[5], argv[2]) ? 0 : 1;
  if (command == "start" && argc == 4) return Start(argv[2], argv[3]);
  if (command == "round" && argc == 4) return Round(argv[2], std::atoll(argv[3]));
  std::fprintf(stderr,
               "usage: station_driver name | ini FILE SECTION KEY VALUE | start EXE PROGRAMDIR | round INI AT_MS\n");
  return 2;
}
