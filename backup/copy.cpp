#include "backup/copy.h"

#include "core/event_log.h"
#include "platform/error_code.h"
#include "platform/outlets.h"
#include "platform/paths.h"

namespace {

std::string Lower(std::string name) {
  CharLowerBuffA(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

constexpr char kCopyFileCaption[] = "Backup - Copy File";
constexpr char kFindFirstCaption[] = "Backup - Find First File";
constexpr char kOpenFileCaption[] = "Backup - Open (Create) File";

// Last-write time of a copy without opening it: a missing copy (or a name
// that is a directory, which no file open would give) counts as time zero,
// so its source is always newer. Remembers what it found for the copy.
FILETIME CopyTime(CopyJob& job, const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  job.LookedAtPath.clear();
  const bool found = GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
  if (found || GetLastError() == ERROR_FILE_NOT_FOUND) {
    job.LookedAtPath = path;
    job.LookedAtAttributes = found ? data.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
  }
  if (!found || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return FILETIME{0, 0};
  return data.ftLastWriteTime;
}

// The same from the scan's listing of DestDir: a name it does not hold is a
// copy that does not exist (time zero), as a look-up would have found.
FILETIME ListedCopyTime(CopyJob& job, const std::string& path, const char* name) {
  job.LookedAtPath = path;
  const ListedEntry* found = FindListed(job.DestListing, name);
  if (!found) {
    job.LookedAtAttributes = INVALID_FILE_ATTRIBUTES;
    return FILETIME{0, 0};
  }
  job.LookedAtAttributes = found->attributes;
  if (found->attributes & FILE_ATTRIBUTE_DIRECTORY) return FILETIME{0, 0};
  return found->written;
}

bool Later(const FILETIME& a, const FILETIME& b) { return CompareFileTime(&a, &b) > 0; }

int Scan(BackupRun& run, bool alert, const char* pattern) {
  run.job.Pattern = pattern;
  return CopyMatching(run, alert);
}

}  // namespace

bool ListDirectory(const std::string& dir, DirectoryListing& listing, DWORD* code) {
  listing.clear();
  std::string pattern;
  if (!JoinPath(dir, "*", pattern)) {
    *code = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    *code = FailureCode();
    // A drive's root without entries has no "." to find: nothing is there.
    if (*code == ERROR_FILE_NOT_FOUND) return true;
    // A file where the directory belongs answers in several ways (267, 123,
    // 3); name it as what it is.
    const DWORD attributes = GetFileAttributesA(dir.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) *code = ERROR_DIRECTORY;
    return false;
  }
  do {
    listing[Lower(entry.cFileName)] = ListedEntry{entry.dwFileAttributes, entry.ftLastWriteTime};
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return true;
}

// None when dir cannot be listed: the copies into it then fail and are
// reported as they meet it.
DirectoryListing ListDirectory(const std::string& dir) {
  DirectoryListing listing;
  DWORD code = ERROR_SUCCESS;
  ListDirectory(dir, listing, &code);
  return listing;
}

const ListedEntry* FindListed(const DirectoryListing& listing, const char* name) {
  const auto found = listing.find(Lower(name));
  return found == listing.end() ? nullptr : &found->second;
}

BackupRun MakeBackupRun(std::shared_ptr<const Settings> settings) {
  BackupRun run;
  run.settings = settings ? std::move(settings) : std::make_shared<const Settings>();
  return run;
}

const std::string& CurrentRoot(const BackupRun& run) {
  static const std::string none;
  const int t = run.context.CurrentTarget;
  if (t < 0 || t >= kTargetSlots) return none;
  return run.settings->BackupTarget[t];
}

void ShowStepText(const char* text) { TheOutlets().ProgressText(text); }

void ReportFailure(BackupRun& run, bool alert, const char* description, DWORD code, const std::string& path) {
  const std::string caption = FormatErrorCaption(description, code);
  run.context.RunMessage = caption;
  if (alert) ReportSystemError(code, caption, path.c_str());
}

int CopyNow(BackupRun& run, bool alert) {
  CopyJob& job = run.job;
  if (!job.CopyShown) {
    ShowStepText((job.StepLabel + " - Copy").c_str());
    job.CopyShown = true;
  }
  // The safe copy refuses paths beyond the platform limit with
  // ERROR_FILENAME_EXCED_RANGE, which then fails like any other copy.
  StagingArea& staging = run.context.Staging;
  const DWORD code =
      job.DestFile == job.LookedAtPath
          ? SafeCopyFileOver(staging, job.SourceFile.c_str(), job.DestFile.c_str(), job.LookedAtAttributes)
          : SafeCopyFile(staging, job.SourceFile.c_str(), job.DestFile.c_str());
  job.LookedAtPath.clear();
  if (code == ERROR_SUCCESS) return 1;
  ReportFailure(run, alert, kCopyFileCaption, code, job.DestFile);
  return 0;
}

int CopyIfNewer(BackupRun& run, bool alert) {
  CopyJob& job = run.job;
  const bool sourceFits = JoinPath(job.SourceDir, job.Scan.cFileName, job.SourceFile);
  const bool copyFits = JoinPath(job.DestDir, job.Scan.cFileName, job.DestFile);
  if (!sourceFits || !copyFits) {
    ReportFailure(run, alert, kCopyFileCaption, ERROR_FILENAME_EXCED_RANGE, job.DestFile);
    return 0;
  }
  if (!Later(job.Scan.ftLastWriteTime, ListedCopyTime(job, job.DestFile, job.Scan.cFileName))) return 1;
  return CopyNow(run, alert);
}

int CopyMatching(BackupRun& run, bool alert) {
  CopyJob& job = run.job;
  job.CopyShown = false;
  ShowStepText((job.StepLabel + " - Check").c_str());

  HANDLE search = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_FILENAME_EXCED_RANGE;
  if (JoinPath(job.SourceDir, job.Pattern, job.SourceFile)) {
    search = FindFirstFileA(job.SourceFile.c_str(), &job.Scan);
    if (search == INVALID_HANDLE_VALUE) code = FailureCode();
  }
  if (search == INVALID_HANDLE_VALUE) {
    ReportFailure(run, alert, kFindFirstCaption, code, job.SourceFile);
    return 0;
  }
  // One listing of the destination answers the whole scan: one directory
  // read instead of a look-up per file (on a share a round trip each, and
  // under Wine a read of the whole directory for a name not there yet).
  // A destination that is there but cannot be listed (a file standing where
  // the directory belongs) takes no copy: the step fails once, at once.
  DWORD listCode = ERROR_SUCCESS;
  if (!ListDirectory(job.DestDir, job.DestListing, &listCode) && listCode != ERROR_PATH_NOT_FOUND) {
    FindClose(search);
    ReportFailure(run, alert, kCopyFileCaption, listCode, job.DestDir);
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
    if (!CopyIfNewer(run, alert && result == 1)) result = 0;
  } while (FindNextFileA(search, &job.Scan));
  FindClose(search);
  job.DestListing.clear();
  return result;
}

int CheckAndCopy(BackupRun& run, bool alert, bool copy) {
  CopyJob& job = run.job;
  if (!job.CopyShown) ShowStepText((job.StepLabel + " - Check").c_str());

  FILETIME sourceTime{0, 0};
  HANDLE source = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_FILENAME_EXCED_RANGE;
  if (FitsPath(job.SourceFile)) {
    source = CreateFileA(job.SourceFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE) code = FailureCode();
  }
  if (source != INVALID_HANDLE_VALUE) {
    const BOOL timed = GetFileTime(source, nullptr, nullptr, &sourceTime);
    if (!timed) code = FailureCode();
    CloseHandle(source);
    if (timed) code = ERROR_SUCCESS;
  }
  if (code != ERROR_SUCCESS) {
    ReportFailure(run, alert, kOpenFileCaption, code, job.SourceFile);
    return 0;
  }

  if (!Later(sourceTime, CopyTime(job, job.DestFile))) return 1;
  if (!copy) return 0;
  return CopyNow(run, alert) ? 2 : 0;
}

int CreateParentDirs(BackupRun& run) {
  std::string& path = run.job.DestDir;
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
int CopyTables(BackupRun& run, bool alert) {
  const int tables = Scan(run, alert, "*.db");
  const int companions = Scan(run, alert && tables == 1, "*.mb");
  return tables == 1 && companions == 1 ? 1 : 0;
}

int CopyDb(BackupRun& run, bool alert) { return Scan(run, alert, "*.db"); }
int CopyDbQuiet(BackupRun& run) { return Scan(run, false, "*.db"); }
int CopyTextQuiet(BackupRun& run) { return Scan(run, false, "*.txt"); }
int CopyIni(BackupRun& run, bool alert) { return Scan(run, alert, "*.ini"); }
int CopyAll(BackupRun& run, bool alert) { return Scan(run, alert, "*.*"); }
