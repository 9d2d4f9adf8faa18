#include "restore/restore_run.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/settings.h"
#include "backup/account.h"
#include "backup/event_log.h"
#include "platform/clock.h"
#include "platform/outlets.h"
#include "platform/run_flags.h"
#include "platform/safe_copy.h"
#include "platform/shell.h"
#include "restore/catalogue.h"

namespace {

const char* const kErrorSuffix[] = {" - DATA", " - LOG", " - INFO"};

// What differs between a Daily and a Log run.
struct DataKind {
  const char* startText;
  const char* saveSection;
  const char* copySection;
  const char* completeLine;
  const char* incompleteLine;
  const char* liveDir;      // below WORKDIR
  const char* snapshotDir;  // below TARGET
};

const DataKind kDataKinds[] = {
    {">> Daily Database Restore... (Please Wait)", ">> Create backup from main DATA directory to ERROR directory",
     ">> Copy selected backup DATA files to main DATA directory", ">> Restore Daily Database Complete",
     ">> Restore Daily Database Incomplete", "Data", "Data\\LAST"},
    {">> Log Database Restore... (Please Wait)", ">> Create backup from main DATA\\LOG directory to ERROR directory",
     ">> Copy selected backup LOG files to main DATA\\LOG directory", ">> Restore Log Database Complete",
     ">> Restore Log Database Incomplete", "Data\\Log", "Data\\Log\\LAST"},
};

void Line(const char* text) { TheOutlets().RestoreLine(text, false); }
void Section(const char* text) { TheOutlets().RestoreLine(text, true); }

void StartLine(const SYSTEMTIME& t, const char* text) {
  char line[128];
  std::snprintf(line, sizeof line, "%04d.%02d.%02d - %02d:%02d:%02d %s", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond, text);
  Line(line);
}

// dir\name without the 259-character limit: callers that must not truncate
// test the length themselves where a path is used.
std::string Join(const std::string& dir, const std::string& name) { return dir + "\\" + name; }

// A directory below a target slot; "" for an empty or unknown slot, which
// makes every copy from it fail as a missing source rather than read from the
// root of the current drive.
std::string TargetPath(const Settings& settings, int target, const char* below) {
  if (target < 0 || target >= kTargetSlots || settings.BackupTarget[target].empty()) return std::string();
  return Join(settings.BackupTarget[target], below);
}

bool SourceOpens(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool IsPlainFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CopyBack(StagingArea& staging, const char* source, const char* destination, bool showProgress,
              const char* description) {
  if (std::strlen(source) > kMaxPath || !SourceOpens(source)) return false;
  if (const DWORD cause = SafeCopyFile(staging, source, destination)) {
    SetLastError(cause);
    const std::string caption = FormatErrorCaption(description);
    SetLastError(cause);
    ReportSystemError(caption, destination);
    return false;
  }
  const std::string first = std::string("Copy ") + source;
  const std::string second = std::string("to ") + destination;
  if (showProgress) {
    Line(first.c_str());
    Line(second.c_str());
  }
  AppendLog(first.c_str(), nullptr, second.c_str(), kRestoreLogFile);
  return true;
}

// One level of the error directory: created, or there already.
bool CreateLevel(const std::string& path, const char* description) {
  if (path.size() > kMaxPath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    ReportSystemError(FormatErrorCaption(description), path.c_str());
    return false;
  }
  const BOOL created = CreateDirectoryA(path.c_str(), nullptr);
  const std::string caption = FormatErrorCaption(description);
  if (created || LastErrorCode() == ERROR_ALREADY_EXISTS) return true;
  SetLastError(LastErrorCode());
  ReportSystemError(caption, path.c_str());
  return false;
}

// The destination stem of a Daily ("%04d%02d%02d") or Log ("%04d%02d") file.
std::string DateStem(int kind, const SYSTEMTIME& t) {
  char stem[16];
  if (kind == kRestoreLog) std::snprintf(stem, sizeof stem, "%04d%02d", t.wYear, t.wMonth);
  else std::snprintf(stem, sizeof stem, "%04d%02d%02d", t.wYear, t.wMonth, t.wDay);
  return stem;
}

bool SameDate(int kind, const SYSTEMTIME& a, const SYSTEMTIME& b) {
  if (a.wYear != b.wYear || a.wMonth != b.wMonth) return false;
  return kind == kRestoreLog || a.wDay == b.wDay;
}

// Yes/No question before a snapshot of another day (Log: month) replaces
// live files; true when the run may go on.
bool ConfirmOtherDate(int kind, const SYSTEMTIME& snapshot, const SYSTEMTIME& start) {
  char text[160];
  const char* caption;
  if (kind == kRestoreLog) {
    caption = "Restore Log DataBase";
    std::snprintf(text, sizeof text, "Selected file date: %04d.%02d\nCurrent date: %04d.%02d\n\nContinue?",
                  snapshot.wYear, snapshot.wMonth, start.wYear, start.wMonth);
  } else {
    caption = "Restore Daily DataBase";
    std::snprintf(text, sizeof text, "Selected file date: %04d.%02d.%02d\nCurrent date: %04d.%02d.%02d\n\nContinue?",
                  snapshot.wYear, snapshot.wMonth, snapshot.wDay, start.wYear, start.wMonth, start.wDay);
  }
  const int answer = TheOutlets().MessageBox(kOwnerArchive, text, caption, MB_YESNO | MB_ICONQUESTION | MB_TOPMOST);
  return answer != IDNO;
}

// An error directory is named by the second its run started, so a second run
// of the same kind within that second finds it already holding what was live
// before the first run: the one state that no backup may hold. Such a saved
// file is kept; what is live now is what the first run put there.
bool SaveToErrorDir(StagingArea& staging, const std::string& liveDir, const std::string& name, const std::string& errDir, bool info) {
  const std::string live = Join(liveDir, name);
  const std::string saved = Join(errDir, name);
  if (IsPlainFile(saved) && SourceOpens(live.c_str())) return true;
  if (info) return CopyBackInfoFile(staging, liveDir.c_str(), errDir.c_str(), name.c_str(), true);
  return CopyBackFile(staging, live.c_str(), saved.c_str(), true);
}

// The safety copy of the live pair (.db, then .mb) under the same stem.
bool SaveDatabasePair(StagingArea& staging, const std::string& liveDir, const std::string& stem, const std::string& errDir) {
  for (const char* extension : {".db", ".mb"}) {
    if (!SaveToErrorDir(staging, liveDir, stem + extension, errDir, false)) return false;
  }
  return true;
}

// Saves the live pair under destStem into the error directory when its files
// exist. A file that exists but cannot be saved fails the save: the restore
// must not replace what it could not put aside.
bool SaveExistingPair(StagingArea& staging, const std::string& liveDir, const std::string& stem, const std::string& errDir) {
  for (const char* extension : {".db", ".mb"}) {
    if (!IsPlainFile(Join(liveDir, stem + extension))) continue;
    if (!SaveToErrorDir(staging, liveDir, stem + extension, errDir, false)) return false;
  }
  return true;
}

// A restore stages in the WorkDir (beside Data, Data\Log, Info) and in the
// error directory's day. Its end sweeps those places, so a left-over of a
// restore that was cut short goes with the next one.
void ReleaseRestoreStaging(StagingArea& staging, const std::string& workDir) {
  ReleaseStaging(staging);
  if (workDir.empty()) return;
  for (const char* below : {"Data", "Data\\Log", "Info"}) SweepStagingFor(Join(workDir, below));
  const std::string errorRoot = Join(workDir, "Error");
  const std::string pattern = Join(errorRoot, "*");
  if (pattern.size() > kMaxPath) return;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && entry.cFileName[0] != '.')
      SweepStagingFor(Join(Join(errorRoot, entry.cFileName), "0"));
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

std::unique_ptr<RestoreRequest> TakeRequest(LPVOID argument) {
  std::unique_ptr<RestoreRequest> request(static_cast<RestoreRequest*>(argument));
  if (request) request->Stem[sizeof request->Stem - 1] = '\0';
  return request;
}

void RunDataRestore(const RestoreRequest& request) {
  const int kind = request.Kind == kRestoreLog ? kRestoreLog : kRestoreDaily;
  const DataKind& k = kDataKinds[kind];
  const std::string stem = request.Stem;
  const SYSTEMTIME snapshot = SnapshotLocalTime(stem.c_str());
  const auto settings = CurrentSettings();
  StagingArea staging;

  SetRestoreControls(false);
  TheOutlets().LockCopyBack(kind);

  // The main program's scratch table is stale once its databases change
  // underneath it. Never outside a WorkDir.
  if (!settings->WorkDir.empty()) DeleteFileA(Join(settings->WorkDir, "Programs\\trnko.db").c_str());

  const SYSTEMTIME start = LocalNow();
  StartLine(start, k.startText);
  Line("");
  Section(k.saveSection);
  Line("");

  bool complete = SameDate(kind, snapshot, start) || ConfirmOtherDate(kind, snapshot, start);
  std::string errDir;
  if (complete) complete = CreateErrorDirectory(kind, start, errDir);

  const std::string liveDir = Join(settings->WorkDir, k.liveDir);
  const std::string currentStem = DateStem(kind, start);
  const std::string destStem = DateStem(kind, snapshot);
  if (complete) {
    complete = SaveDatabasePair(staging, liveDir, currentStem, errDir);
  }
  // A snapshot of another date replaces the live files of that date: put
  // them aside too, so every restore can be undone from the error directory.
  if (complete && destStem != currentStem) complete = SaveExistingPair(staging, liveDir, destStem, errDir);

  if (complete) {
    Line("");
    Section(k.copySection);
    Line("");
    const std::string source = TargetPath(*settings, request.Target, k.snapshotDir);
    complete = !source.empty() &&
               CopyBackDatabasePair(staging, source.c_str(), stem.c_str(), liveDir.c_str(), destStem.c_str());
  }

  Line("");
  Section(complete ? k.completeLine : k.incompleteLine);
  ReleaseRestoreStaging(staging, settings->WorkDir);
  SetRestoreControls(true);
}

// Every name of a list from one directory to another; false when any copy
// failed, but every name is tried.
bool CopyInfoList(StagingArea& staging, const std::string& from, const std::string& to, const char* const* names, int count) {
  bool all = true;
  for (int i = 0; i < count; ++i) {
    if (from.empty() || !CopyBackInfoFile(staging, from.c_str(), to.c_str(), names[i], true)) all = false;
  }
  return all;
}

// The safety copy of the live Info files: a missing file is no failure, an
// existing one that cannot be saved is.
bool SaveInfoList(StagingArea& staging, const std::string& liveDir, const std::string& errDir, const char* const* names, int count) {
  bool all = true;
  for (int i = 0; i < count; ++i) {
    const bool exists = IsPlainFile(Join(liveDir, names[i]));
    if (!SaveToErrorDir(staging, liveDir, names[i], errDir, true) && exists) all = false;
  }
  return all;
}

void RunInfoRestore(const RestoreRequest& request) {
  const std::string stem = request.Stem;
  const auto settings = CurrentSettings();
  StagingArea staging;

  SetRestoreControls(false);
  TheOutlets().LockCopyBack(kRestoreInfo);

  const SYSTEMTIME start = LocalNow();
  StartLine(start, ">> Info Database Restore... (Please Wait)");
  Line("");
  Section(">> Create backup from main INFO directrory to ERROR directory");
  Line("");

  std::string errDir;
  bool complete = CreateErrorDirectory(kRestoreInfo, start, errDir);
  const std::string liveDir = Join(settings->WorkDir, "Info");
  if (complete) {
    const bool full = SaveInfoList(staging, liveDir, errDir, FullInfoFiles, kFullInfoCount);
    const bool status = SaveInfoList(staging, liveDir, errDir, StatusInfoFiles, kStatusInfoCount);
    complete = full && status;
  }

  const std::string targetInfo = TargetPath(*settings, request.Target, "Info");
  const std::string snapshotDir = targetInfo.empty() ? std::string() : Join(targetInfo, "LAST\\" + stem);
  if (complete) {
    Line("");
    Section(">> Copy selected backup INFO directrory to main INFO directory");
    Line("");
    complete = CopyInfoList(staging, snapshotDir, liveDir, StatusInfoFiles, kStatusInfoCount);
  }
  if (complete) {
    // A snapshot without account.db holds the status tables alone; the full
    // set then comes from the target's latest copy.
    const bool full = !snapshotDir.empty() && SourceOpens(Join(snapshotDir, "account.db").c_str());
    complete = CopyInfoList(staging, full ? snapshotDir : targetInfo, liveDir, FullInfoFiles, kFullInfoCount);
  }

  Line("");
  Section(complete ? ">> Restore INFO Database Complete" : ">> Restore INFO Database Incomplete");
  ReleaseRestoreStaging(staging, settings->WorkDir);
  SetRestoreControls(true);
}

}  // namespace

void SetRestoreControls(bool enable) {
  SetRestoreBusyFlag(!enable);
  TheOutlets().RestoreControls(enable);
}

bool CreateErrorDirectory(int kind, const SYSTEMTIME& start, std::string& errDir) {
  const auto settings = CurrentSettings();
  if (kind < kRestoreDaily || kind > kRestoreInfo) kind = kRestoreDaily;
  // Without a WorkDir the path would land at the root of the current drive.
  if (settings->WorkDir.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    ReportSystemError(FormatErrorCaption("Backup - Create Directory"), "\\Error");
    return false;
  }
  const std::string errorRoot = Join(settings->WorkDir, "Error");
  if (!CreateLevel(errorRoot, "Backup - Create Directory")) return false;

  char level[64];
  std::snprintf(level, sizeof level, "%04d%02d%02d", start.wYear, start.wMonth, start.wDay);
  const std::string dateDir = Join(errorRoot, level);
  if (!CreateLevel(dateDir, "Restore - Create ERROR\\DATE Directory")) return false;

  std::snprintf(level, sizeof level, "%02d%02d%02d%s", start.wHour, start.wMinute, start.wSecond, kErrorSuffix[kind]);
  const std::string timeDir = Join(dateDir, level);
  if (!CreateLevel(timeDir, "Restore - Create ERROR\\TIME Directory")) return false;

  errDir = timeDir;
  return true;
}

bool CopyBackFile(StagingArea& staging, const char* source, const char* destination, bool showProgress) {
  return CopyBack(staging, source, destination, showProgress, "Restore - Copy DATA File");
}

bool CopyBackInfoFile(StagingArea& staging, const char* sourceDir, const char* destDir, const char* name,
                      bool showProgress) {
  const std::string source = Join(sourceDir, name);
  const std::string destination = Join(destDir, name);
  return CopyBack(staging, source.c_str(), destination.c_str(), showProgress, "Restore - Copy INFO File");
}

bool CopyBackDatabasePair(StagingArea& staging, const char* sourceDir, const char* sourceStem, const char* destDir,
                          const char* destStem) {
  for (const char* extension : {".db", ".mb"}) {
    const std::string source = Join(sourceDir, std::string(sourceStem) + extension);
    const std::string destination = Join(destDir, std::string(destStem) + extension);
    if (!CopyBackFile(staging, source.c_str(), destination.c_str(), true)) return false;
  }
  return true;
}

DWORD WINAPI DataRestoreWorker(LPVOID argument) {
  const std::unique_ptr<RestoreRequest> request = TakeRequest(argument);
  // Testing for another run and marking this one busy is one step: a refused
  // request leaves everything as it was.
  if (!request || !TryBeginRestore()) return 0;
  RunDataRestore(*request);
  return 0;
}

DWORD WINAPI InfoRestoreWorker(LPVOID argument) {
  const std::unique_ptr<RestoreRequest> request = TakeRequest(argument);
  if (!request || !TryBeginRestore()) return 0;
  RunInfoRestore(*request);
  return 0;
}

bool StartRestoreRun(const RestoreRequest& request) {
  auto* copy = new RestoreRequest(request);
  LPTHREAD_START_ROUTINE worker = request.Kind == kRestoreInfo ? InfoRestoreWorker : DataRestoreWorker;
  HANDLE thread = CreateThread(nullptr, 0, worker, copy, 0, nullptr);
  if (!thread) {
    delete copy;
    return false;
  }
  CloseHandle(thread);
  return true;
}
