#include "app/housekeeping.h"

#include <windows.h>

#include <string>

#include "core/deletion.h"
#include "core/settings.h"
#include "platform/paths.h"

namespace {

// The event-list program's scratch tables in the ProgramDir.
const char* const kScratchTables[] = {
    "lacc.db", "lcount.db", "ldisp.db", "levent.db", "ltext.db", "print.db", "todaylst.db",
};
constexpr int kScratchCount = sizeof kScratchTables / sizeof kScratchTables[0];

// Below the WorkDir, where the suite's database engine leaves its VDM*.TMP.
const char* const kSweptDirectories[] = {
    "DATA\\", "DATA\\LOG\\", "INFO\\", "CODETBL\\BASIC\\", "CODETBL\\CUSTOM\\", "DOIT\\", "BITMAP\\",
};

// The error last reported per scratch table: the tick runs ten times a
// second, so a table that stays undeletable is reported once, and again only
// after a deletion succeeded (or the file was gone) or the error changed.
DWORD scratchReported[kScratchCount] = {};

// Deletes the empty VDM*.TMP files of one directory.
void SweepDirectory(const char* directory) {
  const std::string pattern = JoinPath(directory, "VDM*.TMP");
  if (!FitsPath(pattern)) return;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (entry.nFileSizeHigh == 0 && entry.nFileSizeLow == 0) {
      const std::string path = JoinPath(directory, entry.cFileName);
      if (FitsPath(path)) DeleteFileA(path.c_str());  // tried again next minute
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

}  // namespace

void DeleteListScratchTables() {
  const std::string& dir = Paths().ProgramDir;
  for (int i = 0; i < kScratchCount; ++i) {
    const std::string path = JoinPath(dir, kScratchTables[i]);
    DWORD code = 0;
    if (!FitsPath(path)) {
      code = ERROR_FILENAME_EXCED_RANGE;
    } else if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND) {
      scratchReported[i] = 0;  // absent: nothing to delete, nothing to report
      continue;
    } else {
      code = DeleteQuietly(path.c_str());
    }
    if (code == 0 || code == ERROR_FILE_NOT_FOUND) {
      scratchReported[i] = 0;
    } else if (code != scratchReported[i]) {
      // Taken before the box: the box lets the tick run again meanwhile,
      // and that tick must not report the same failure a second time.
      scratchReported[i] = code;
      ReportDeletion(code, path.c_str());
    }
  }
}

void SweepVdmTemps() {
  // Without a WorkDir the formats would name directories at the drive's
  // root: nothing outside the WorkDir is ever touched, so no sweep.
  const auto settings = CurrentSettings();
  if (settings->WorkDir.empty()) return;
  for (const char* below : kSweptDirectories) {
    const std::string directory = JoinPath(settings->WorkDir, below);
    if (FitsPath(directory)) SweepDirectory(directory.c_str());
  }
}
