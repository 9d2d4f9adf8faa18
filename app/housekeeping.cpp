#include "app/housekeeping.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "app/settings.h"
#include "backup/event_log.h"
#include "platform/shell.h"

namespace {

const char* const kScratchTables[] = {
    "%s\\lacc.db", "%s\\lcount.db", "%s\\ldisp.db", "%s\\levent.db",
    "%s\\ltext.db", "%s\\print.db", "%s\\todaylst.db",
};
constexpr int kScratchCount = sizeof kScratchTables / sizeof kScratchTables[0];

const char* const kSweptDirectories[] = {
    "%s\\DATA\\", "%s\\DATA\\LOG\\", "%s\\INFO\\", "%s\\CODETBL\\BASIC\\",
    "%s\\CODETBL\\CUSTOM\\", "%s\\DOIT\\", "%s\\BITMAP\\",
};

// The error last reported per scratch table: the tick runs ten times a
// second, so a table that stays undeletable is reported once, and again only
// after a deletion succeeded (or the file was gone) or the error changed.
DWORD scratchReported[kScratchCount] = {};

// Formats one path; false when it would exceed the platform's 259 characters
// (a cut-short path could name another file).
bool ComposePath(char (&out)[kMaxPath + 1], const char* format, const char* a, const char* b = nullptr) {
  const int length = b ? std::snprintf(out, sizeof out, format, a, b) : std::snprintf(out, sizeof out, format, a);
  return length >= 0 && static_cast<size_t>(length) <= kMaxPath;
}

// Deletes one file; returns 0 on success or the error code (the caption is
// made either way, so LastErrorCode holds it).
DWORD DeleteQuietly(const char* path) {
  if (DeleteFileA(path)) return 0;
  FormatErrorCaption("Delete File");
  return LastErrorCode();
}

void Report(DWORD code, const char* path) {
  SetLastError(code);
  const std::string caption = FormatErrorCaption("Delete File");
  SetLastError(code);
  ReportSystemError(caption, path);
}

}  // namespace

void DeleteWithReport(const char* path) {
  const DWORD code = DeleteQuietly(path);
  if (code != 0 && code != ERROR_FILE_NOT_FOUND) Report(code, path);
}

void DeleteListScratchTables() {
  const std::string& dir = Paths().ProgramDir;
  for (int i = 0; i < kScratchCount; ++i) {
    char path[kMaxPath + 1];
    DWORD code = 0;
    if (!ComposePath(path, kScratchTables[i], dir.c_str())) {
      code = ERROR_FILENAME_EXCED_RANGE;
    } else if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND) {
      scratchReported[i] = 0;  // absent: nothing to delete, nothing to report
      continue;
    } else {
      code = DeleteQuietly(path);
    }
    if (code == 0 || code == ERROR_FILE_NOT_FOUND) {
      scratchReported[i] = 0;
    } else if (code != scratchReported[i]) {
      // Taken before the box: the box lets the tick run again meanwhile,
      // and that tick must not report the same failure a second time.
      scratchReported[i] = code;
      Report(code, path);
    }
  }
}

void SweepDirectory(const char* directory) {
  char pattern[kMaxPath + 1];
  if (!ComposePath(pattern, "%sVDM*.TMP", directory)) return;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (entry.nFileSizeHigh == 0 && entry.nFileSizeLow == 0) {
      char path[kMaxPath + 1];
      if (ComposePath(path, "%s%s", directory, entry.cFileName)) DeleteFileA(path);  // tried again next minute
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

void SweepVdmTemps() {
  // Without a WorkDir the formats would name directories at the drive's
  // root: nothing outside the WorkDir is ever touched, so no sweep.
  const auto settings = CurrentSettings();
  if (settings->WorkDir.empty()) return;
  for (const char* format : kSweptDirectories) {
    char directory[kMaxPath + 1];
    if (ComposePath(directory, format, settings->WorkDir.c_str())) SweepDirectory(directory);
  }
}
