#include "platform/work_area.h"

#include <mutex>

namespace {

std::mutex pinLock;
bool pinned = false;
RECT pinnedArea{};

}  // namespace

RECT ReadWorkArea() {
  {
    std::lock_guard<std::mutex> hold(pinLock);
    if (pinned) return pinnedArea;
  }
  RECT area{};
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
    // No work area to be had: the whole primary screen is the next best
    // corner to dock into.
    area.left = 0;
    area.top = 0;
    area.right = GetSystemMetrics(SM_CXSCREEN);
    area.bottom = GetSystemMetrics(SM_CYSCREEN);
  }
  return area;
}

void PinWorkArea(const RECT* area) {
  std::lock_guard<std::mutex> hold(pinLock);
  pinned = area != nullptr;
  if (area) pinnedArea = *area;
}
