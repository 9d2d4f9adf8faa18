/*
 * Each handover is stored and counted under one mutex before the shell is called, so handovers the
 * shell refuses are included.
 */
#include "platform/tray.h"

#include <mutex>

namespace {

std::mutex lastLock;
TrayHandover last{};

}  // namespace

bool HandToTray(DWORD action, const NOTIFYICONDATAA& record) {
  {
    // The lock ends with this block, so a slow shell call doesn't hold up LastTrayHandover or
    // ResetTrayHandover.
    std::lock_guard<std::mutex> hold(lastLock);
    last.action = action;
    last.record = record;
    ++last.count;
  }
  NOTIFYICONDATAA copy = record;  // the shell's parameter is not const
  return Shell_NotifyIconA(action, &copy) != FALSE;
}

UINT TaskbarCreatedMessage() {
  static const UINT message = RegisterWindowMessageA("TaskbarCreated");
  return message;
}

TrayHandover LastTrayHandover() {
  std::lock_guard<std::mutex> hold(lastLock);
  return last;
}

void ResetTrayHandover() {
  std::lock_guard<std::mutex> hold(lastLock);
  last = TrayHandover{};
}
