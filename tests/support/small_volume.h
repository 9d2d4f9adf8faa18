// The small volume for the free-space and disk-full tests: scripts/test, run
// as root, mounts a 100 MB tmpfs and names it in TV_SMALL_DRIVE (drive E: of
// the Wine prefix). Where the machine refused the mount the test gets a plain
// directory instead and real says so: the test then pins the free figure
// through the seam and tells its output.
#pragma once

#include <cstdint>
#include <string>

struct SmallVolume {
  // A directory named prefix plus the process id on the volume, or
  // fallbackDir when there is none.
  SmallVolume(const std::string& prefix, const std::string& fallbackDir);
  ~SmallVolume();
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  // Bytes the system says are free there.
  uint64_t Free() const;
  // Writes a filler file until about left bytes stay free.
  void FillTo(uint64_t left) const;

  std::string base;
  bool real = false;
};

constexpr uint64_t kMiB = 1ULL << 20;
constexpr uint64_t kGiB = 1ULL << 30;
