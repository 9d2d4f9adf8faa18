// tvdrive.exe: drives the running start-up manager from outside, as the
// operator would, and takes its pictures, for the demo.
//   tvdrive open-archive        presses the panel's Archive button (104), waits
//                               for the archive dialog and prints its lists
//   tvdrive close-archive       presses the archive dialog's "Exit"
//   tvdrive capture WHAT FILE   saves the window (panel or archive) as it is
//                               on the screen, its rectangle only, as a BMP
//   tvdrive wait-backup FILE    waits until the panel shows a backup run
//                               ("Create Backup..." on its date line) and
//                               saves the panel at that moment
//   tvdrive panel               waits until the panel is shown and prints
//                               its size and its date and time lines
//   tvdrive close-panel         presses the panel's close cross (109) and
//                               waits until the program's windows are gone
// Exit code 0 when the dialog did what was asked within the bound, else 1.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/screen_picture.h"

namespace {

constexpr char kControlClass[] = "TAVRO Start";
constexpr char kArchiveCaption[] = "TAVRO Start - Archive - Backup";
constexpr int kArchiveButton = 104;
constexpr int kPanelBanner = 108, kPanelClose = 109;
constexpr int kExit = 2;
constexpr DWORD kBoundMs = 15000;
constexpr DWORD kBackupBoundMs = 150000;  // the first automatic backup comes after a minute
constexpr int kPanelDate = 110, kPanelTime = 106;
constexpr char kBackupStatus[] = "Create Backup...";
constexpr UINT kReplyMs = 5000;

struct Search {
  DWORD processId;
  const char* caption;  // nullptr: the panel, known by its banner and close button
  HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
  Search* search = reinterpret_cast<Search*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char cls[64] = {};
  if (process != search->processId || !GetClassNameA(window, cls, sizeof cls) || std::strcmp(cls, "#32770") != 0)
    return TRUE;
  if (search->caption) {
    char caption[128] = {};
    GetWindowTextA(window, caption, sizeof caption);
    if (std::strcmp(caption, search->caption) != 0 || !IsWindowVisible(window)) return TRUE;
  } else if (!GetDlgItem(window, kPanelBanner) || !GetDlgItem(window, kPanelClose)) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

HWND FindProgramDialog(const char* caption) {
  HWND control = FindWindowA(kControlClass, nullptr);
  if (!control) return nullptr;
  Search search{0, caption, nullptr};
  GetWindowThreadProcessId(control, &search.processId);
  EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForDialog(const char* caption) {
  const ULONGLONG until = GetTickCount64() + kBoundMs;
  for (;;) {
    if (HWND found = FindProgramDialog(caption)) return found;
    if (GetTickCount64() >= until) return nullptr;
    Sleep(50);
  }
}

// Asked with the wide messages: the ANSI ones come back from another
// process as UTF-16 under Wine.
void PrintEntries(HWND dialog, int id, UINT countMessage, UINT textMessage, const char* title) {
  HWND item = GetDlgItem(dialog, id);
  DWORD_PTR count = 0;
  if (!item || !SendMessageTimeoutW(item, countMessage, 0, 0, SMTO_ABORTIFHUNG, kReplyMs, &count)) return;
  std::printf("%s:\n", title);
  for (DWORD_PTR i = 0; i < count && static_cast<LONG_PTR>(count) > 0; ++i) {
    WCHAR wide[1024] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(item, textMessage, i, reinterpret_cast<LPARAM>(wide), SMTO_ABORTIFHUNG, kReplyMs, &copied);
    wide[1023] = L'\0';
    char text[1024] = {};
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text - 1, nullptr, nullptr);
    std::printf("  %s\n", text);
  }
}

bool CaptureWindow(HWND window, const char* file) {
  RECT r{};
  return GetWindowRect(window, &r) && SaveScreenPicture(r, file);
}

int Capture(const std::string& what, const char* file) {
  HWND window = what == "archive" ? FindProgramDialog(kArchiveCaption) : FindProgramDialog(nullptr);
  if (!window) {
    std::fprintf(stderr, "tvdrive: no %s window of a running tvstart.exe\n", what.c_str());
    return 1;
  }
  if (!CaptureWindow(window, file)) {
    std::fprintf(stderr, "tvdrive: the %s could not be saved to %s\n", what.c_str(), file);
    return 1;
  }
  return 0;
}

std::string ItemText(HWND dialog, int id) {
  char text[256] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(GetDlgItem(dialog, id), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, kReplyMs, &copied);
  return text;
}

int WaitForBackup(const char* file) {
  const ULONGLONG until = GetTickCount64() + kBackupBoundMs;
  for (;;) {
    HWND panel = FindProgramDialog(nullptr);
    if (panel && ItemText(panel, kPanelDate) == kBackupStatus) {
      const bool saved = CaptureWindow(panel, file);
      std::printf("backup running: %s\n", ItemText(panel, kPanelTime).c_str());
      return saved ? 0 : 1;
    }
    if (GetTickCount64() >= until) {
      std::fprintf(stderr, "tvdrive: no backup run shown on the panel\n");
      return 1;
    }
    Sleep(5);
  }
}

int ShowPanel() {
  HWND panel = WaitForDialog(nullptr);
  const ULONGLONG until = GetTickCount64() + kBoundMs;
  while (panel && !IsWindowVisible(panel) && GetTickCount64() < until) Sleep(50);
  if (!panel || !IsWindowVisible(panel)) {
    std::fprintf(stderr, "tvdrive: no panel of a running tvstart.exe shown\n");
    return 1;
  }
  RECT r{};
  GetWindowRect(panel, &r);
  std::printf("panel %ldx%ld\ndate: %s\ntime: %s\n", r.right - r.left, r.bottom - r.top,
              ItemText(panel, kPanelDate).c_str(), ItemText(panel, kPanelTime).c_str());
  return 0;
}

int ClosePanel() {
  HWND panel = FindProgramDialog(nullptr);
  if (!panel) {
    std::fprintf(stderr, "tvdrive: no panel of a running tvstart.exe\n");
    return 1;
  }
  PostMessageA(panel, WM_COMMAND, MAKEWPARAM(kPanelClose, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(panel, kPanelClose)));
  const ULONGLONG until = GetTickCount64() + kBoundMs;
  while (FindWindowA(kControlClass, nullptr)) {
    if (GetTickCount64() >= until) {
      std::fprintf(stderr, "tvdrive: the program stayed open\n");
      return 1;
    }
    Sleep(50);
  }
  return 0;
}

int OpenArchive() {
  HWND panel = FindProgramDialog(nullptr);
  if (!panel) {
    std::fprintf(stderr, "tvdrive: no panel of a running tvstart.exe\n");
    return 1;
  }
  PostMessageA(panel, WM_COMMAND, MAKEWPARAM(kArchiveButton, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(panel, kArchiveButton)));
  HWND archive = WaitForDialog(kArchiveCaption);
  if (!archive) {
    std::fprintf(stderr, "tvdrive: the archive dialog did not open\n");
    return 1;
  }
  char workDir[300] = {}, lastTime[300] = {};
  GetDlgItemTextA(archive, 104, workDir, sizeof workDir);
  GetDlgItemTextA(archive, 106, lastTime, sizeof lastTime);
  std::printf("Source (work) directory: %s\nLast backup time: %s\n", workDir, lastTime);
  PrintEntries(archive, 108, CB_GETCOUNT, CB_GETLBTEXT, "Backup directory");
  PrintEntries(archive, 109, CB_GETCOUNT, CB_GETLBTEXT, "Event database snapshots");
  PrintEntries(archive, 112, CB_GETCOUNT, CB_GETLBTEXT, "LOG database snapshots");
  PrintEntries(archive, 115, CB_GETCOUNT, CB_GETLBTEXT, "Account database snapshots");
  return 0;
}

int CloseArchive() {
  HWND archive = FindProgramDialog(kArchiveCaption);
  if (!archive) {
    std::fprintf(stderr, "tvdrive: no archive dialog open\n");
    return 1;
  }
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(archive, WM_COMMAND, MAKEWPARAM(kExit, BN_CLICKED),
                      reinterpret_cast<LPARAM>(GetDlgItem(archive, kExit)), SMTO_NORMAL, kReplyMs, &ignored);
  const ULONGLONG until = GetTickCount64() + kBoundMs;
  while (IsWindow(archive)) {
    if (GetTickCount64() >= until) {
      std::fprintf(stderr, "tvdrive: the archive dialog stayed open\n");
      return 1;
    }
    Sleep(50);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "open-archive") return OpenArchive();
  if (command == "close-archive") return CloseArchive();
  if (command == "capture" && argc == 4) return Capture(argv[2], argv[3]);
  if (command == "wait-backup" && argc == 3) return WaitForBackup(argv[2]);
  if (command == "panel") return ShowPanel();
  if (command == "close-panel") return ClosePanel();
  std::fprintf(stderr,
               "usage: tvdrive open-archive | close-archive | capture panel|archive FILE | wait-backup FILE | panel"
               " | close-panel\n");
  return 2;
}
