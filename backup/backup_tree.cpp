#include "backup/backup_tree.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "backup/copy.h"
#include "backup/event_log.h"
#include "platform/shell.h"

namespace {

struct TreeDir {
  const char* relative;  // below ROOT, in the letter case readers expect; nullptr = ROOT
  const char* description;
};

// In creation order; row 10 is the day's directory below Info.
constexpr TreeDir kTree[] = {
    {nullptr, "Backup - Create Directory"},
    {"Data", "Backup - Data Dir"},
    {"Data\\LAST", "Backup - Data\\Last Dir"},
    {"Data\\Log", "Backup - Data\\Log Dir"},
    {"Data\\Log\\LAST", "Backup - Data\\Log\\Last Dir"},
    {"Data\\CallerID", "Backup - Data\\Callerid Dir"},
    {"Data\\Test", "Backup - Data\\Test Dir"},
    {"Info", "Backup - Info Dir"},
    {"Info\\LAST", "Backup - Info\\Last Dir"},
    {"", "Backup - Info\\Date Dir"},
    {"Codetbl", "Backup - Codetbl Dir"},
    {"Codetbl\\Basic", "Backup - Codetbl\\Basic Dir"},
    {"Codetbl\\Custom", "Backup - Codetbl\\Custom Dir"},
    {"Doit", "Backup - Doit Dir"},
    {"Bitmap", "Backup - Bitmap Dir"},
    {"Programs", "Backup - Programs Dir"},
};
constexpr int kDatedRow = 9;

// Creates DestDir; an existing directory counts as created. The caption is
// made after every attempt so RunMessage always names the directory in hand.
bool CreateOne(const char* description) {
  CopyJob& job = TheCopyJob();
  BOOL made = FALSE;
  if (job.DestDir.size() > kMaxPath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
  } else {
    SetLastError(ERROR_SUCCESS);
    made = CreateDirectoryA(job.DestDir.c_str(), nullptr);
  }
  TheRun().RunMessage = FormatErrorCaption(description);
  if (made) return true;
  if (LastErrorCode() != ERROR_ALREADY_EXISTS) return false;
  // "Already exists" is only good news when what exists is a directory: a
  // file of that name would make every step of the directory fail later.
  const DWORD attributes = GetFileAttributesA(job.DestDir.c_str());
  const bool isDirectory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  SetLastError(ERROR_ALREADY_EXISTS);  // the failure's code stays the creation's
  return isDirectory;
}

}  // namespace

int CreateBackupTree() {
  CopyJob& job = TheCopyJob();
  const std::string root = CurrentRoot();
  const SYSTEMTIME& date = TheRun().RunDate;
  char dated[32];
  std::snprintf(dated, sizeof dated, "Info\\%04d%02d%02d", date.wYear, date.wMonth, date.wDay);

  job.DestDir = root;
  CreateParentDirs();  // upper-cases DestDir: a new ROOT gets its upper-case name
  if (!CreateOne(kTree[0].description)) return 0;

  for (int i = 1; i < static_cast<int>(std::size(kTree)); ++i) {
    job.DestDir = root + "\\" + (i == kDatedRow ? dated : kTree[i].relative);
    if (!CreateOne(kTree[i].description)) return 0;
  }
  return 1;
}
