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

// Deletes one file; returns 0 on success or the error code. Reports unless
// the code is 2 or report is false. The caption is always made.
DWORD DeleteReporting(const char* path, bool report) {
  if (DeleteFileA(path)) return 0;
  const std::string caption = FormatErrorCaption("Delete File");
  const DWORD code = LastErrorCode();
  if (code != ERROR_FILE_NOT_FOUND && report) {
    SetLastError(code);
    ReportSystemError(caption, path);
  }
  return code;
}

}  // namespace

void DeleteWithReport(const char* path) { DeleteReporting(path, true); }

void DeleteListScratchTables() {
  const std::string& dir = Paths().ProgramDir;
  for (int i = 0; i < kScratchCount; ++i) {
    char path[MAX_PATH + 16];
    std::snprintf(path, sizeof path, kScratchTables[i], dir.c_str());
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND) {
      scratchReported[i] = 0;  // absent: nothing to delete, nothing to report
      continue;
    }
    DWORD failedBefore = scratchReported[i];
    DWORD code = DeleteReporting(path, false);
    if (code == 0 || code == ERROR_FILE_NOT_FOUND) {
      scratchReported[i] = 0;
    } else if (code != failedBefore) {
      SetLastError(code);
      ReportSystemError(FormatErrorCaption("Delete File"), path);
      scratchReported[i] = code;
    }
  }
}

void SweepDirectory(const char* directory) {
  char pattern[MAX_PATH + 16];
  std::snprintf(pattern, sizeof pattern, "%sVDM*.TMP", directory);
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (entry.nFileSizeHigh == 0 && entry.nFileSizeLow == 0) {
      char path[MAX_PATH * 2];
      std::snprintf(path, sizeof path, "%s%s", directory, entry.cFileName);
      DeleteFileA(path);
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
    char directory[MAX_PATH + 32];
    std::snprintf(directory, sizeof directory, format, settings->WorkDir.c_str());
    SweepDirectory(directory);
  }
}
