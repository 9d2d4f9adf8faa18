/*
 * Gives a test a directory on the drive named in TV_SMALL_DRIVE, or the fallback directory, and
 * lets it measure and use up the space there. The flag real tells which one it got and whether the
 * destructor removes the tree.
 */
#include "tests/support/small_volume.h"

#include <windows.h>

#include <cstdlib>

#include "platform/disk_space.h"
#include "tests/support/test_support.h"

SmallVolume::SmallVolume(const std::string& prefix, const std::string& fallbackDir) {
  const char* drive = std::getenv("TV_SMALL_DRIVE");
  if (drive && *drive) {
    base = std::string(drive) + "\\" + prefix + std::to_string(GetCurrentProcessId());
    // Process ids come round again, so an earlier run may have left this very directory.
    RemoveTree(base);
    MakeDirs(base);
    // MakeDirs reports no failure, so the directory itself is the proof.
    real = DirExists(base);
  }
  if (!real) {
    base = fallbackDir;
    MakeDirs(base);
  }
}

SmallVolume::~SmallVolume() {
  if (real) RemoveTree(base);
}

uint64_t SmallVolume::Free() const {
  uint64_t bytes = 0;
  AvailableDiskBytes(base.c_str(), bytes);
  return bytes;
}

void SmallVolume::FillTo(uint64_t left) const {
  const std::string filler = base + "\\filler.bin";
  HANDLE f = CreateFileA(filler.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  // A later call adds to the filler instead of overwriting it.
  SetFilePointer(f, 0, nullptr, FILE_END);
  const std::string piece(kMiB, 'f');
  DWORD written = 0;
  // The margin of one piece keeps a write from going below left: with 5 MiB wanted and 7.5 free,
  // two pieces are written and about 5.5 stay.
  while (Free() > left + kMiB && WriteFile(f, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr)) {
  }
  CloseHandle(f);
}
