#include "core/ini_guard.h"

namespace {

constexpr int kSteadyTries = 8;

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

bool WriteIniString(const std::string& ini, const char* section, const char* key, const char* value) {
  if (!WritePrivateProfileStringA(section, key, value, ini.c_str())) return false;
  HANDLE file = CreateFileA(ini.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    FlushFileBuffers(file);  // a refusal leaves it to the system's own write-back
    CloseHandle(file);
  }
  return true;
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
      const bool written = WriteIniString(ini, section, key, value);
      known = StampOf(ini);
      return written;
    }
    previous = now;
    if (i < kSteadyTries) Sleep(kIniSteadyMs);
  }
  known = previous;
  return false;
}
