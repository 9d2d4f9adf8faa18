// bench_bare_dialog.exe: the least a start-up manager's life can cost under
// Wine: one copy per desktop (a second one finds the first by its caption and
// ends), a tray icon, one dialog from the resources; its close takes the icon
// out and ends the program.
#include <windows.h>
#include <shellapi.h>

namespace {

constexpr char kCaption[] = "TvBench Bare";
constexpr UINT kIconId = 1;

void Tray(HWND dialog, DWORD action) {
  NOTIFYICONDATAA record{};
  record.cbSize = NOTIFYICONDATAA_V1_SIZE;
  record.hWnd = dialog;
  record.uID = kIconId;
  record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  record.uCallbackMessage = WM_APP + 100;
  record.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  lstrcpynA(record.szTip, kCaption, sizeof record.szTip);
  Shell_NotifyIconA(action, &record);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: Tray(dialog, NIM_ADD); return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) SendMessageA(dialog, WM_CLOSE, 0, 0);
      return TRUE;
    case WM_CLOSE:
      Tray(dialog, NIM_DELETE);
      EndDialog(dialog, 1);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (HWND running = FindWindowA("#32770", kCaption)) {
    SetForegroundWindow(running);
    return 0;
  }
  return DialogBoxParamA(instance, "BARE", nullptr, DialogProc, 0) == 1 ? 0 : 1;
}
