#include "core/ini_guard.h"

namespace {

// Longer than a save of a small ini takes; short enough for a worker.
constexpr DWORD kSteadyLookMs = 100;
constexpr int kSteadyTries = 20;

}  // namespace

IniStamp StampOf(const std::string& ini) {
  IniStamp stamp;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(ini.c_str(), GetFileExInfoStandard, &data)) {
    // A missing file is a state like any other (the write creates it); a
    // file that cannot be looked at is not.
    stamp.seen = GetLastError() == ERROR_FILE_NOT_FOUND;
    return stamp;
  }
  stamp.seen = true;
  stamp.sizeLow = data.nFileSizeLow;
  stamp.written = data.ftLastWriteTime;
  return stamp;
}

bool SameStamp(const IniStamp& a, const IniStamp& b) {
  return a.seen && b.seen && a.sizeLow == b.sizeLow && CompareFileTime(&a.written, &b.written) == 0;
}

bool WriteIniWhenSteady(const std::string& ini, IniStamp& known, const char* section, const char* key,
                        const char* value) {
  if (ini.empty()) return false;
  IniStamp previous = known;
  for (int i = 0; i <= kSteadyTries; ++i) {
    const IniStamp now = StampOf(ini);
    if (SameStamp(previous, now)) {
      const bool written = WritePrivateProfileStringA(section, key, value, ini.c_str()) != 0;
      known = StampOf(ini);
      return written;
    }
    previous = now;
    if (i < kSteadyTries) Sleep(kSteadyLookMs);
  }
  known = previous;
  return false;
}
