#include "backup/copy.h"

#include "app/settings.h"
#include "backup/event_log.h"
#include "platform/outlets.h"
#include "platform/safe_copy.h"
#include "platform/shell.h"

namespace {

CopyJob job;
RunContext run;

constexpr char kCopyFileCaption[] = "Backup - Copy File";
constexpr char kFindFirstCaption[] = "Backup - Find First File";
constexpr char kOpenFileCaption[] = "Backup - Open (Create) File";

// Makes the caption of a failed operation right after it failed, keeps it as
// the run's latest message and, on request, reports it with its path.
void Fail(bool alert, const char* description, const std::string& path) {
  const std::string caption = FormatErrorCaption(description);
  const DWORD code = LastErrorCode();
  run.RunMessage = caption;
  if (alert) {
    SetLastError(code);  // the report reads the code of the failure itself
    ReportSystemError(caption, path.c_str());
  }
}

// Last-write time of a copy without opening it: a missing copy (or a name
// that is a directory, which no file open would give) counts as time zero,
// so its source is always newer.
// The copy looked at last and its attributes, so the copy that follows the
// comparison need not look the name up again (each look-up of a name that
// does not exist yet reads the whole directory under Wine).
std::string lookedAtPath;
DWORD lookedAtAttributes = INVALID_FILE_ATTRIBUTES;

FILETIME CopyTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  lookedAtPath.clear();
  if (path.size() > kMaxPath) return FILETIME{0, 0};
  const bool found = GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
  if (found || GetLastError() == ERROR_FILE_NOT_FOUND) {
    lookedAtPath = path;
    lookedAtAttributes = found ? data.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
  }
  if (!found || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return FILETIME{0, 0};
  return data.ftLastWriteTime;
}

bool Later(const FILETIME& a, const FILETIME& b) { return CompareFileTime(&a, &b) > 0; }

int Scan(bool alert, const char* pattern) {
  job.Pattern = pattern;
  return CopyMatching(alert);
}

}  // namespace

CopyJob& TheCopyJob() { return job; }
RunContext& TheRun() { return run; }

std::string CurrentRoot() {
  const int t = run.CurrentTarget;
  if (t < 0 || t >= kTargetSlots) return std::string();
  return CurrentSettings()->BackupTarget[t];
}

void ShowStepText(const char* text) { TheOutlets().ProgressText(text); }

int CopyNow(bool alert) {
  if (!job.CopyShown) {
    ShowStepText((job.StepLabel + " - Copy").c_str());
    job.CopyShown = true;
  }
  // SafeCopyFile refuses paths beyond the platform limit with
  // ERROR_FILENAME_EXCED_RANGE, which then fails like any other copy.
  StagingArea& staging = run.Staging;
  const DWORD code = job.DestFile == lookedAtPath
                         ? SafeCopyFileOver(staging, job.SourceFile.c_str(), job.DestFile.c_str(), lookedAtAttributes)
                         : SafeCopyFile(staging, job.SourceFile.c_str(), job.DestFile.c_str());
  lookedAtPath.clear();
  if (code == ERROR_SUCCESS) return 1;
  SetLastError(code);
  Fail(alert, kCopyFileCaption, job.DestFile);
  return 0;
}

int CopyIfNewer(bool alert) {
  job.SourceFile = job.SourceDir + job.Scan.cFileName;
  job.DestFile = job.DestDir + "\\" + job.Scan.cFileName;
  if (!Later(job.Scan.ftLastWriteTime, CopyTime(job.DestFile))) return 1;
  return CopyNow(alert);
}

int CopyMatching(bool alert) {
  job.CopyShown = false;
  ShowStepText((job.StepLabel + " - Check").c_str());

  job.SourceFile = job.SourceDir + job.Pattern;
  if (job.SourceFile.size() > kMaxPath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    Fail(alert, kFindFirstCaption, job.SourceFile);
    return 0;
  }
  HANDLE search = FindFirstFileA(job.SourceFile.c_str(), &job.Scan);
  if (search == INVALID_HANDLE_VALUE) {
    Fail(alert, kFindFirstCaption, job.SourceFile);
    return 0;
  }
  int result = 1;
  do {
    // Exactly 16: a plain directory. One with more attribute bits is handed
    // to the copy, which fails on it.
    if (job.Scan.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY || job.Scan.cFileName[0] == '.') continue;
    // One file that cannot be copied (a table held open, a name too long)
    // must not leave the rest of the directory without a backup on every
    // run: the scan goes on, and only the first failure is shown.
    if (!CopyIfNewer(alert && result == 1)) result = 0;
  } while (FindNextFileA(search, &job.Scan));
  FindClose(search);
  return result;
}

int CheckAndCopy(bool alert, bool copy) {
  if (!job.CopyShown) ShowStepText((job.StepLabel + " - Check").c_str());

  FILETIME sourceTime{0, 0};
  HANDLE source = INVALID_HANDLE_VALUE;
  if (job.SourceFile.size() > kMaxPath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
  } else {
    source = CreateFileA(job.SourceFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (source == INVALID_HANDLE_VALUE) {
    Fail(alert, kOpenFileCaption, job.SourceFile);
    return 0;
  }
  const BOOL timed = GetFileTime(source, nullptr, nullptr, &sourceTime);
  const DWORD timeError = GetLastError();
  CloseHandle(source);
  if (!timed) {
    SetLastError(timeError);
    Fail(alert, kOpenFileCaption, job.SourceFile);
    return 0;
  }

  if (!Later(sourceTime, CopyTime(job.DestFile))) return 1;
  if (!copy) return 0;
  return CopyNow(alert) ? 2 : 0;
}

int CreateParentDirs() {
  std::string& path = job.DestDir;
  if (!path.empty()) CharUpperBuffA(path.data(), static_cast<DWORD>(path.size()));
  bool firstSeen = false;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '\\') continue;
    if (!firstSeen) {
      firstSeen = true;
      continue;
    }
    path[i] = '\0';
    CreateDirectoryA(path.c_str(), nullptr);  // existing levels, drives and shares simply fail
    path[i] = '\\';
  }
  return 1;
}

// The companions are copied even when a table failed; a failure already
// shown in this step is not shown again.
int CopyTables(bool alert) {
  const int tables = Scan(alert, "*.db");
  const int companions = Scan(alert && tables == 1, "*.mb");
  return tables == 1 && companions == 1 ? 1 : 0;
}

int CopyDb(bool alert) { return Scan(alert, "*.db"); }
int CopyDbQuiet() { return Scan(false, "*.db"); }
int CopyTextQuiet() { return Scan(false, "*.txt"); }
int CopyIni(bool alert) { return Scan(alert, "*.ini"); }
int CopyAll(bool alert) { return Scan(alert, "*.*"); }
