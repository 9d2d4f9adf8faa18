#include "tests/e2eshell/tray_recorder.h"

#include <cstring>
#include <mutex>
#include <string>

#include "tests/harness/harness.h"

namespace {

constexpr char kTrayClass[] = "Shell_TrayWnd";

// What the shell library of this Wine (8.0) sends with WM_COPYDATA: dwData
// is the NIM_ action, lpData this fixed part followed by the icon's mask bits
// and then its colour bits (each as GetBitmapBits gives them). The icon's
// shape comes after the text fields here; later Wine versions moved it.
struct IconShape {
  UINT width;
  UINT height;
  UINT planes;
  UINT bitsPerPixel;
};
struct TrayData {
  LONG owner;
  UINT id;
  UINT flags;
  UINT callbackMessage;
  WCHAR tip[128];
  DWORD state;
  DWORD stateMask;
  WCHAR info[256];
  UINT timeoutOrVersion;
  WCHAR infoTitle[64];
  DWORD infoFlags;
  GUID item;
  IconShape icon;
};

LONG BitsSize(UINT width, UINT height, UINT bitsPerPixel) {
  return static_cast<LONG>((width * height * bitsPerPixel + 15) / 16 * 2);
}

std::mutex recordLock;
std::vector<TrayRequest> requests;
HWND trayWindow = nullptr;
HANDLE trayThread = nullptr;

std::string Narrow(const WCHAR* text, size_t room) {
  size_t n = 0;
  while (n < room && text[n]) ++n;
  std::string out(n * 2 + 1, '\0');
  const int written = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), out.data(),
                                          static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return out;
}

LRESULT OnCopyData(const COPYDATASTRUCT& data) {
  TrayRequest r;
  r.action = static_cast<DWORD>(data.dwData);
  if (data.cbData >= sizeof(TrayData) && data.lpData) {
    TrayData head;
    std::memcpy(&head, data.lpData, sizeof head);
    r.owner = reinterpret_cast<HWND>(static_cast<LONG_PTR>(head.owner));
    r.id = head.id;
    r.flags = head.flags;
    r.callbackMessage = head.callbackMessage;
    r.iconWidth = head.icon.width;
    r.iconHeight = head.icon.height;
    r.tip = Narrow(head.tip, 128);
    r.iconBits.assign(static_cast<const char*>(data.lpData) + sizeof head, data.cbData - sizeof head);
    // The layout is right when the bits that follow are exactly a one-bit
    // mask and a colour image of the shape the header gives.
    const LONG expected = BitsSize(head.icon.width, head.icon.height, 1) +
                          BitsSize(head.icon.width, head.icon.height, head.icon.planes * head.icon.bitsPerPixel);
    r.wellFormed = head.icon.width > 0 && static_cast<LONG>(r.iconBits.size()) == expected;
  }
  std::lock_guard<std::mutex> hold(recordLock);
  requests.push_back(r);
  return TRUE;
}

LRESULT CALLBACK TrayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA: return OnCopyData(*reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

// The window needs a thread of its own that always takes messages: the
// program's request waits for the reply, and the test thread sleeps while
// it polls.
DWORD WINAPI TrayThread(LPVOID ready) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = TrayProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kTrayClass;
  RegisterClassA(&wc);
  trayWindow = CreateWindowExA(WS_EX_TOOLWINDOW, kTrayClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               wc.hInstance, nullptr);
  SetEvent(static_cast<HANDLE>(ready));
  if (!trayWindow) return 1;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  UnregisterClassA(kTrayClass, wc.hInstance);
  return 0;
}

// GetBitmapBits of the mask, then of the colour, as the shell library sends them.
std::string BitsOfIcon(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return "";
  std::string bits;
  for (HBITMAP bitmap : {info.hbmMask, info.hbmColor}) {
    if (!bitmap) continue;
    BITMAP shape{};
    if (GetObjectA(bitmap, sizeof shape, &shape)) {
      const LONG size = (shape.bmPlanes * shape.bmWidth * shape.bmHeight * shape.bmBitsPixel + 15) / 16 * 2;
      std::string part(static_cast<size_t>(size), '\0');
      GetBitmapBits(bitmap, size, part.data());
      bits += part;
    }
    DeleteObject(bitmap);
  }
  return bits;
}

}  // namespace

bool StartTrayRecorder(std::string* why) {
  {
    std::lock_guard<std::mutex> hold(recordLock);
    requests.clear();
  }
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  trayThread = CreateThread(nullptr, 0, TrayThread, ready, 0, nullptr);
  if (!trayThread) {
    CloseHandle(ready);
    if (why) *why = "no tray thread";
    return false;
  }
  WaitForSingleObject(ready, 10000);
  CloseHandle(ready);
  if (!trayWindow) {
    if (why) *why = "no tray window";
    return false;
  }
  // The shell library takes the first window of the class in z-order; the
  // desktop's own tray may already exist, so ours goes above it.
  if (FindWindowA(kTrayClass, nullptr) != trayWindow)
    SetWindowPos(trayWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (FindWindowA(kTrayClass, nullptr) != trayWindow) {
    if (why) *why = "another Shell_TrayWnd comes first";
    return false;
  }
  return true;
}

void StopTrayRecorder() {
  if (trayWindow) PostMessageA(trayWindow, WM_CLOSE, 0, 0);
  if (trayThread) {
    WaitForSingleObject(trayThread, 10000);
    CloseHandle(trayThread);
  }
  trayWindow = nullptr;
  trayThread = nullptr;
}

bool RestartTrayRecorder(std::string* why) {
  StopTrayRecorder();
  if (!StartTrayRecorder(why)) return false;
  if (!PostMessageA(HWND_BROADCAST, RegisterWindowMessageA("TaskbarCreated"), 0, 0)) {
    if (why) *why = "TaskbarCreated not broadcast: " + std::to_string(GetLastError());
    return false;
  }
  return true;
}

std::vector<TrayRequest> TrayRequests() {
  std::lock_guard<std::mutex> hold(recordLock);
  return requests;
}

std::string IconNameOfBits(const std::string& bits) {
  static const char* const kNames[] = {"IDI_NULL", "IDI_TSYS", "IDI_TCFG", "IDI_TSYS_TCFG",
                                       "IDI_TLST", "IDI_TSYS_TLST", "IDI_TCFG_TLST", "TFULL"};
  HMODULE program = LoadLibraryExA(TvStartExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!program) return "";
  std::string found;
  int matches = 0;
  for (const char* name : kNames) {
    // As the program loads them: the system's icon size.
    HICON icon = static_cast<HICON>(LoadImageA(program, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    if (!icon) continue;
    if (!bits.empty() && BitsOfIcon(icon) == bits) {
      found = name;
      ++matches;
    }
    DestroyIcon(icon);
  }
  FreeLibrary(program);
  return matches == 1 ? found : "";
}
