/*
 * Writes to a shared ini only after two successive looks match, flushes it, and keeps the newest
 * look for the caller's next write.
 */
#include "core/ini_guard.h"

namespace {

// Eight waits between nine looks: a file that keeps changing is given up after about 2 s.
constexpr int kSteadyTries = 8;

}  // namespace

bool SameIniLook(const std::optional<FileLook>& a, const std::optional<FileLook>& b) {
  // An absent look matches nothing, even another absent one, so a caller without an earlier look
  // waits at least once.
  if (!a || !b) return false;
  if (!a->Found() || !b->Found()) return !a->Found() && !b->Found();
  return SameVersion(*a, *b);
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

bool WriteIniWhenSteady(const std::string& ini, std::optional<FileLook>& known, const char* section, const char* key,
                        const char* value) {
  if (ini.empty()) return false;
  std::optional<FileLook> previous = known;
  for (int i = 0; i <= kSteadyTries; ++i) {
    const std::optional<FileLook> now = LookThatTells(ini);
    if (SameIniLook(previous, now)) {
      const bool written = WriteIniString(ini, section, key, value);
      // Our own write changes the file, so the old look would cost the next call a wait.
      known = LookThatTells(ini);
      return written;
    }
    previous = now;
    if (i < kSteadyTries) Sleep(kIniSteadyMs);
  }
  known = previous;
  return false;
}
