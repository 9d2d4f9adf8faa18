#include "core/event_log.h"

#include <cstdio>

#include "core/settings.h"
#include "core/suite.h"
#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/outlets.h"

namespace {

// Two entries written at the same moment: the second open meets a sharing
// violation. Wait a little for the other writer rather than lose the entry.
constexpr int kOpenAttempts = 25;
constexpr DWORD kOpenRetryMs = 20;

constexpr size_t kBoxTextLimit = 1003;

HANDLE OpenLogForAppend(const std::string& path) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    if (GetLastError() != ERROR_SHARING_VIOLATION) break;
    Sleep(kOpenRetryMs);
  }
  return INVALID_HANDLE_VALUE;
}

// The box shows at most 1003 characters: the detail (a path) is kept whole
// and the system text is cut, marked with "...", when both do not fit.
std::string ComposeBoxText(const std::string& systemText, const char* detail) {
  std::string tail;
  if (detail && *detail) tail = std::string("\r\n") + detail;
  if (tail.size() > kBoxTextLimit) tail.resize(kBoxTextLimit);
  std::string head = systemText;
  const size_t room = kBoxTextLimit - tail.size();
  if (head.size() > room) {
    head.resize(room >= 3 ? room - 3 : 0);
    head.append("...", room >= 3 ? 3 : room);
  }
  return head + tail;
}

}  // namespace

void AppendLog(const char* text, const char* systemText, const char* detail, LogKind kind) {
  const std::string& path = kind == kRestoreLogFile ? Paths().RestoreLogPath : Paths().BackupLogPath;
  HANDLE file = OpenLogForAppend(path);
  if (file == INVALID_HANDLE_VALUE) return;

  const SYSTEMTIME t = ClockLocalTime();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d.%02d.%02d - %02d:%02d:%02d -> ", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  std::string entry = stamp;
  entry += text;
  entry += "\r\n";
  if (systemText) {
    entry += '\t';
    entry += systemText;
  }
  if (detail) {
    entry += '\t';
    if (kind == kBackupLog) entry += '(';
    entry += detail;
    if (kind == kBackupLog) entry += ')';
    entry += "\r\n";
  }

  SetFilePointer(file, 0, nullptr, FILE_END);
  DWORD written = 0;
  WriteFile(file, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
  // On the disk before the step it tells of goes on: a journaled volume
  // keeps a file's new size through a power cut but not always its data,
  // which would leave a run of zeros where entries stood. Entries are few.
  FlushFileBuffers(file);
  CloseHandle(file);
}

std::string FormatErrorCaption(const char* description, DWORD code) {
  char caption[1024];
  std::snprintf(caption, sizeof caption, "%s - %s (%li)", kProgramTitle, description, static_cast<long>(code));
  return caption;
}

void ReportSystemError(DWORD code, const std::string& caption, const char* detail) {
  // The system's text keeps its own line end; without one, the same shape
  // with the code.
  std::string systemText = SystemMessage(code);
  if (systemText.empty()) systemText = SystemErrorText(code) + "\r\n";

  AppendLog(caption.c_str(), systemText.c_str(), detail ? detail : "", kBackupLog);
  const std::string boxText = ComposeBoxText(systemText, detail);
  TheOutlets().MessageBox(kOwnerNone, boxText.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING | MB_TOPMOST);
}
