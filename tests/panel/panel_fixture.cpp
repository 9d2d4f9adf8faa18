#include "tests/panel/panel_fixture.h"

#include <cstring>

#include "app/graphics.h"
#include "app/main_panel.h"
#include "app/supervision.h"
#include "platform/clock.h"
#include "platform/run_flags.h"
#include "platform/tray.h"
#include "platform/work_area.h"

namespace {

std::vector<ReceivedNotice> notices;

LRESULT CALLBACK SiblingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    notices.push_back({name, wParam, lParam});
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterSiblingClasses() {
  // Both SetUp and CreateSibling come through here; registering a class name a second time in the
  // process would fail.
  static bool done = false;
  if (done) return;
  for (const char* name : {"TAVRO DoR", "TAVRO ZorEz", "TAVRO List", "Tv Net"}) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = SiblingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    RegisterClassA(&wc);
  }
  LoadGraphics(GetModuleHandleA(nullptr));
  done = true;
}

bool StartBackupNever() { return true; }

}  // namespace

HWND CreateSibling(const char* windowClass) {
  RegisterSiblingClasses();
  return CreateWindowExA(0, windowClass, windowClass, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

std::vector<ReceivedNotice> TakeNotices() {
  // The filter takes WM_USER alone, so timers, paints and other posted messages stay queued for
  // PumpUntil.
  MSG message;
  while (PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_REMOVE)) DispatchMessageA(&message);
  std::vector<ReceivedNotice> taken;
  taken.swap(notices);
  return taken;
}

bool PumpUntil(bool (*done)(void*), void* context) {
  // A thousand waits of at most 10 ms give the ten seconds; arriving input ends a wait early, so a
  // busy queue shortens the bound.
  for (int i = 0; i < 1000; ++i) {
    if (done(context)) return true;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return done(context);
}

void PanelTest::SetUp() {
  RegisterSiblingClasses();
  ResetRunFlags();
  ResetPanelState();
  ResetSupervision();
  ResetTrayHandover();
  SetBackupStarter(StartBackupNever);
  SetProgramDir(dir.path);
  PublishSettings(BaseSettings());
  PinWorkArea(&area);
  // The record outlives a single test, so leftovers are thrown away here.
  TakeNotices();
}

void PanelTest::TearDown() {
  for (HWND w : siblings) DestroyWindow(w);
  siblings.clear();
  // A test may have destroyed the panel itself, which leaves a stale handle.
  if (panel && IsWindow(panel)) DestroyWindow(panel);
  panel = nullptr;
  TakeNotices();
  PinWorkArea(nullptr);
  PinLocalNow(nullptr);
  SetBackupStarter(nullptr);
  ResetRunFlags();
}

Settings PanelTest::BaseSettings() const {
  Settings s;
  s.WorkDir = dir / "work";
  s.ServerIniPath = dir / "work\\Programs\\vuduroda.ini";
  return s;
}

void PanelTest::CreatePanel() {
  panel = CreateDialogParamA(GetModuleHandleA(nullptr), "DLG_MAIN", nullptr, MainPanelProc, 0);
  // A failed assertion returns from CreatePanel only; the calling test runs on with a null panel.
  ASSERT_NE(panel, nullptr) << GetLastError();
}

void PanelTest::StopTimers() {
  for (UINT_PTR id : {101, 102, 104, 106}) KillTimer(panel, id);
}

HWND PanelTest::Sibling(const char* windowClass) {
  HWND w = CreateSibling(windowClass);
  siblings.push_back(w);
  return w;
}

void PanelTest::CloseSibling(const char* windowClass) {
  // Closes the first match in creation order; a second window of the same class stays open. The
  // erase invalidates the iterator, hence the immediate return.
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    char name[64] = {};
    GetClassNameA(*it, name, sizeof name);
    if (std::strcmp(name, windowClass) == 0) {
      DestroyWindow(*it);
      siblings.erase(it);
      return;
    }
  }
}

std::string PanelTest::ItemText(int id) const {
  char text[256] = {};
  GetDlgItemTextA(panel, id, text, sizeof text);
  return text;
}
