/*
 * Answers free-space queries from the pinned value if there is one, otherwise from the volume.
 */
#include "platform/disk_space.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/paths.h"

namespace {

std::atomic<unsigned> queries{0};
std::mutex pinLock;
bool pinned = false;
uint64_t pinnedBytes = 0;

}  // namespace

bool AvailableDiskBytes(const char* directory, uint64_t& bytes) {
  // Counted before the pin and the path test, so pinned and failed queries count too.
  ++queries;
  {
    std::lock_guard<std::mutex> hold(pinLock);
    if (pinned) {
      bytes = pinnedBytes;
      return true;
    }
  }
  // A share's root must end with a backslash; any directory may.
  std::string path = directory;
  if (path.empty() || path.back() != '\\') path += '\\';
  // Tested after the backslash is added: 259 characters without one are refused.
  if (!FitsPath(path)) return false;
  ULARGE_INTEGER available{}, total{}, free{};
  if (!GetDiskFreeSpaceExA(path.c_str(), &available, &total, &free)) return false;
  // The caller's share, which a quota can make smaller than the volume's free space.
  bytes = available.QuadPart;
  return true;
}

unsigned DiskSpaceQueries() { return queries; }

void PinAvailableDiskBytes(const uint64_t* bytes) {
  std::lock_guard<std::mutex> hold(pinLock);
  pinned = bytes != nullptr;
  if (bytes) pinnedBytes = *bytes;
}
