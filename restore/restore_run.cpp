#include "restore/restore_run.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "backup/account.h"
#include "backup/restore_record.h"
#include "core/event_log.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/file_probe.h"
#include "platform/outlets.h"
#include "platform/paths.h"
#include "platform/process_identity.h"
#include "platform/run_flags.h"
#include "core/snapshot_stem.h"
#include "platform/safe_copy.h"
#include "platform/staging.h"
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

// A directory below a target slot; "" for an empty or unknown slot, which
// makes every copy from it fail as a missing source rather than read from the
// root of the current drive.
std::string TargetPath(const Settings& settings, int target, const char* below) {
  if (target < 0 || target >= kTargetSlots || settings.BackupTarget[target].empty()) return std::string();
  return JoinPath(settings.BackupTarget[target], below);
}

bool IsPlainFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CopyBack(StagingArea& staging, const char* source, const char* destination, bool showProgress,
              const char* description) {
  if (!OpensSharingReadWrite(source)) return false;
  // What is copied back here is live: the current files saved before a
  // restore, and a client's own databases going to the server. Both may be
  // held open by the suite's programs, so their copies are proven by content,
  // and one that never stood still is reported by its own name.
  const SetResult copied = SafeCopySet(staging, {SetMember{source, destination}}, CopyProof::kByContent);
  if (const DWORD code = copied.code) {
    ReportSystemError(code, FormatErrorCaption(description, code), copied.sourceRestless ? source : destination);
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
  DWORD code = ERROR_FILENAME_EXCED_RANGE;
  if (FitsPath(path)) code = CreateDirectoryA(path.c_str(), nullptr) ? ERROR_SUCCESS : FailureCode();
  if (code == ERROR_SUCCESS || code == ERROR_ALREADY_EXISTS) return true;
  ReportSystemError(code, FormatErrorCaption(description, code), path.c_str());
  return false;
}

// The destination stem of a Daily ("%04d%02d%02d") or Log ("%04d%02d") file.
std::string DateStem(RestoreKind kind, const SYSTEMTIME& t) { return kind == kRestoreLog ? MonthStem(t) : DayStem(t); }

bool SameDate(RestoreKind kind, const SYSTEMTIME& a, const SYSTEMTIME& b) {
  if (a.wYear != b.wYear || a.wMonth != b.wMonth) return false;
  return kind == kRestoreLog || a.wDay == b.wDay;
}

// Yes/No question before a snapshot of another day (Log: month) replaces
// live files; true when the run may go on.
bool ConfirmOtherDate(RestoreKind kind, const SYSTEMTIME& snapshot, const SYSTEMTIME& start) {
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
bool SaveToErrorDir(RestoreRun& run, const std::string& liveDir, const std::string& name, bool info) {
  const std::string live = JoinPath(liveDir, name);
  const std::string saved = JoinPath(run.errDir, name);
  if (IsPlainFile(saved) && OpensSharingReadWrite(live)) return true;
  if (info) return CopyBackInfoFile(run.staging, liveDir.c_str(), run.errDir.c_str(), name.c_str(), true);
  return CopyBackFile(run.staging, live.c_str(), saved.c_str(), true);
}

// The safety copy of the live pair (.db, then .mb) under the same stem.
bool SaveDatabasePair(RestoreRun& run, const std::string& liveDir, const std::string& stem) {
  for (const char* extension : {".db", ".mb"}) {
    if (!SaveToErrorDir(run, liveDir, stem + extension, false)) return false;
  }
  return true;
}

// Saves the live pair under stem into the error directory when its files
// exist. A file that exists but cannot be saved fails the save: the restore
// must not replace what it could not put aside.
bool SaveExistingPair(RestoreRun& run, const std::string& liveDir, const std::string& stem) {
  for (const char* extension : {".db", ".mb"}) {
    if (!IsPlainFile(JoinPath(liveDir, stem + extension))) continue;
    if (!SaveToErrorDir(run, liveDir, stem + extension, false)) return false;
  }
  return true;
}

// A restore's copies are written under temporary names in the WorkDir
// (beside Data, Data\Log, Info) and in the error directory's day. Its end
// sweeps those places, so a left-over of a restore that was cut short goes
// with the next one.
void ReleaseRestoreStaging(RestoreRun& run) {
  ReleaseStaging(run.staging);
  const std::string& workDir = run.settings->WorkDir;
  if (workDir.empty()) return;
  for (const char* below : {"Data", "Data\\Log", "Info"}) SweepStagingFor(JoinPath(workDir, below));
  const std::string errorRoot = JoinPath(workDir, "Error");
  const std::string pattern = JoinPath(errorRoot, "*");
  if (!FitsPath(pattern)) return;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && entry.cFileName[0] != '.')
      SweepStagingFor(JoinPath(JoinPath(errorRoot, entry.cFileName), "0"));
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

// A record of a restore cut short holds back every new restore until it is
// resolved: the run says so in its own list and log (the record was told
// in a box when it was found).
bool HeldBack(const std::string& workDir) {
  const std::vector<std::string> why = WhyRestoreIsHeldBack(workDir);
  if (why.empty()) return false;
  std::string detail;
  for (size_t i = 0; i < why.size(); ++i) {
    Line(why[i].c_str());
    if (i > 0) detail += (i > 1 ? " " : "") + why[i];
  }
  AppendLog(why[0].c_str(), nullptr, detail.c_str(), kRestoreLogFile);
  return true;
}

// One live file a restore puts back and where its replacement comes from.
struct Replacement {
  std::string source;
  std::string live;
};

// A restore makes a complete replacement of every source, records what it will
// replace, then replaces the live files together, so a restore cut short at
// any moment is finished or undone by the next start
// (backup/restore_record.h).
bool BeginReplacements(RestoreRun& run, RestoreRecord& record, const char* description) {
  const std::string& workDir = run.settings->WorkDir;
  DWORD code = ERROR_PATH_NOT_FOUND;
  if (workDir.empty() || !PrepareReplacementDir(workDir, &code)) {
    if (!HeldBack(workDir))
      ReportSystemError(code, FormatErrorCaption(description, code), ReplacementDir(workDir).c_str());
    return false;
  }
  record.station = StationName();
  record.pid = GetCurrentProcessId();
  record.created = CurrentProcessCreated();
  return true;
}

// Makes a replacement of every item into the record; true when all of them
// were made. A missing source ends its item without a message, as a copy
// back does; a failed copy is reported. stopAtFirst leaves the rest after a
// failure.
bool MakeReplacements(RestoreRun& run, RestoreRecord& record, const std::vector<Replacement>& items,
                      bool stopAtFirst, const char* description) {
  bool all = true;
  for (const Replacement& item : items) {
    if (!all && stopAtFirst) break;
    if (!OpensSharingReadWrite(item.source)) {
      all = false;
      continue;
    }
    ReplacedFile f;
    f.live = item.live;
    f.source = item.source;
    f.replacement = ReplacementPathFor(run.settings->WorkDir, record.files.size(), item.live);
    const std::string safety = run.errDir.empty() ? std::string() : JoinPath(run.errDir, NameOf(item.live));
    if (!safety.empty() && IsPlainFile(safety)) f.safety = safety;
    FileLook made;
    const DWORD code = MakeReplacement(f.source.c_str(), f.replacement.c_str(), &made);
    if (code != ERROR_SUCCESS) {
      ReportSystemError(code, FormatErrorCaption(description, code), item.live.c_str());
      all = false;
      continue;
    }
    f.made = made;
    record.files.push_back(f);
  }
  return all;
}

// Records the replacements and puts them in place; true when every
// replacement replaced its live file. None made: nothing to do.
bool PutReplacements(RestoreRun& run, const RestoreRecord& record, const char* description) {
  const std::string& workDir = run.settings->WorkDir;
  if (record.files.empty()) {
    DiscardReplacements(workDir);
    return false;
  }
  const DWORD code = WriteRestoreRecord(workDir, record);
  if (code != ERROR_SUCCESS) {
    ReportSystemError(code, FormatErrorCaption("Restore - Write Record", code), ReplacementDir(workDir).c_str());
    DiscardReplacements(workDir);
    return false;
  }
  ReplaceFailure failure;
  if (!ReplaceLiveFiles(workDir, record, true, &failure)) {
    ReportSystemError(failure.code, FormatErrorCaption(description, failure.code), failure.path.c_str());
    return false;
  }
  return true;
}

// A table and its companion go back together or not at all.
bool RestorePair(RestoreRun& run, const std::vector<Replacement>& pair) {
  const char* description = "Restore - Copy DATA File";
  RestoreRecord record;
  if (!BeginReplacements(run, record, description)) return false;
  if (!MakeReplacements(run, record, pair, true, description)) {
    DiscardReplacements(run.settings->WorkDir);
    return false;
  }
  return PutReplacements(run, record, description);
}

std::vector<Replacement> PairFrom(const std::string& sourceDir, const std::string& sourceStem,
                                  const std::string& liveDir, const std::string& liveStem) {
  std::vector<Replacement> items;
  for (const char* extension : {".db", ".mb"})
    items.push_back({JoinPath(sourceDir, sourceStem + extension), JoinPath(liveDir, liveStem + extension)});
  return items;
}

void AddList(std::vector<Replacement>& items, const std::string& from, const std::string& to,
             const char* const* names, int count) {
  for (int i = 0; i < count; ++i) items.push_back({from.empty() ? std::string() : JoinPath(from, names[i]), JoinPath(to, names[i])});
}

// The run's record from the request its worker was handed.
std::unique_ptr<RestoreRun> TakeRequest(LPVOID argument) {
  std::unique_ptr<RestoreRequest> request(static_cast<RestoreRequest*>(argument));
  if (!request) return nullptr;
  auto run = std::make_unique<RestoreRun>();
  run->request = *request;
  run->request.stem[sizeof run->request.stem - 1] = '\0';
  return run;
}

void RunDataRestore(RestoreRun& run) {
  const RestoreKind kind = run.request.kind == kRestoreLog ? kRestoreLog : kRestoreDaily;
  run.request.kind = kind;
  const DataKind& k = kDataKinds[kind];
  const std::string stem = run.request.stem;
  const SYSTEMTIME snapshot = SnapshotLocalTime(stem.c_str());
  const Settings& settings = *run.settings;

  SetRestoreControls(false);
  TheOutlets().LockCopyBack(CopyBackButtons::kDatabases);

  // The main program's scratch table is stale once its databases change
  // underneath it. Never outside a WorkDir.
  if (!settings.WorkDir.empty()) DeleteFileA(JoinPath(settings.WorkDir, "Programs\\trnko.db").c_str());

  run.start = LocalNow();
  StartLine(run.start, k.startText);
  Line("");
  Section(k.saveSection);
  Line("");

  // Held back before the question and the safety copy: neither would lead
  // anywhere.
  bool complete = !HeldBack(settings.WorkDir);
  if (complete) complete = SameDate(kind, snapshot, run.start) || ConfirmOtherDate(kind, snapshot, run.start);
  if (complete) complete = CreateErrorDirectory(run);

  const std::string liveDir = JoinPath(settings.WorkDir, k.liveDir);
  const std::string currentStem = DateStem(kind, run.start);
  const std::string destStem = DateStem(kind, snapshot);
  if (complete) complete = SaveDatabasePair(run, liveDir, currentStem);
  // A snapshot of another date replaces the live files of that date: put
  // them aside too, so every restore can be undone from the error directory.
  if (complete && destStem != currentStem) complete = SaveExistingPair(run, liveDir, destStem);

  if (complete) {
    Line("");
    Section(k.copySection);
    Line("");
    const std::string source = TargetPath(settings, run.request.target, k.snapshotDir);
    complete = !source.empty() &&
               RestorePair(run, PairFrom(source, stem, liveDir, destStem));
  }

  Line("");
  Section(complete ? k.completeLine : k.incompleteLine);
  ReleaseRestoreStaging(run);
  SetRestoreControls(true);
}

// The safety copy of the live Info files: a missing file is no failure, an
// existing one that cannot be saved is.
bool SaveInfoList(RestoreRun& run, const std::string& liveDir, const char* const* names, int count) {
  bool all = true;
  for (int i = 0; i < count; ++i) {
    const bool exists = IsPlainFile(JoinPath(liveDir, names[i]));
    if (!SaveToErrorDir(run, liveDir, names[i], true) && exists) all = false;
  }
  return all;
}

void RunInfoRestore(RestoreRun& run) {
  run.request.kind = kRestoreInfo;
  const std::string stem = run.request.stem;
  const Settings& settings = *run.settings;

  SetRestoreControls(false);
  TheOutlets().LockCopyBack(CopyBackButtons::kInfo);

  run.start = LocalNow();
  StartLine(run.start, ">> Info Database Restore... (Please Wait)");
  Line("");
  Section(">> Create backup from main INFO directrory to ERROR directory");
  Line("");

  bool complete = !HeldBack(settings.WorkDir) && CreateErrorDirectory(run);
  const std::string liveDir = JoinPath(settings.WorkDir, "Info");
  if (complete) {
    const bool full = SaveInfoList(run, liveDir, FullInfoFiles, kFullInfoCount);
    const bool status = SaveInfoList(run, liveDir, StatusInfoFiles, kStatusInfoCount);
    complete = full && status;
  }

  const std::string targetInfo = TargetPath(settings, run.request.target, "Info");
  const std::string snapshotDir = targetInfo.empty() ? std::string() : JoinPath(targetInfo, "LAST\\" + stem);
  if (complete) {
    Line("");
    Section(">> Copy selected backup INFO directrory to main INFO directory");
    Line("");
    const char* description = "Restore - Copy INFO File";
    RestoreRecord record;
    complete = BeginReplacements(run, record, description);
    if (complete) {
      std::vector<Replacement> status;
      AddList(status, snapshotDir, liveDir, StatusInfoFiles, kStatusInfoCount);
      complete = MakeReplacements(run, record, status, false, description);
    }
    if (complete) {
      // A snapshot without account.db holds the status tables alone; the
      // full set then comes from the target's latest copy.
      const bool full = OpensSharingReadWrite(JoinPath(snapshotDir, "account.db"));
      std::vector<Replacement> set;
      AddList(set, full ? snapshotDir : targetInfo, liveDir, FullInfoFiles, kFullInfoCount);
      complete = MakeReplacements(run, record, set, false, description);
    }
    // The replacements go in together, as the files one at a time would
    // have, but all of it or, after a cut, none of it.
    if (!PutReplacements(run, record, description)) complete = false;
  }

  Line("");
  Section(complete ? ">> Restore INFO Database Complete" : ">> Restore INFO Database Incomplete");
  ReleaseRestoreStaging(run);
  SetRestoreControls(true);
}

// Testing for another run and marking this one busy is one step: a refused
// request leaves everything as it was. The settings are taken after it.
DWORD RunWorker(LPVOID argument, void (*body)(RestoreRun&)) {
  const std::unique_ptr<RestoreRun> run = TakeRequest(argument);
  if (!run || !TryBeginRestore()) return 0;
  run->settings = CurrentSettings();
  // A restore cut short is finished before this one puts anything aside.
  FinishCutShortRestore(run->settings->WorkDir);
  body(*run);
  return 0;
}

}  // namespace

void SetRestoreControls(bool enable) {
  MarkRestoreBusy(!enable);
  TheOutlets().RestoreControls(enable);
}

bool CreateErrorDirectory(RestoreRun& run) {
  const RestoreKind kind = run.request.kind;
  const SYSTEMTIME& start = run.start;
  // Without a WorkDir the path would land at the root of the current drive.
  if (run.settings->WorkDir.empty()) {
    ReportSystemError(ERROR_PATH_NOT_FOUND, FormatErrorCaption("Backup - Create Directory", ERROR_PATH_NOT_FOUND),
                      "\\Error");
    return false;
  }
  const std::string errorRoot = JoinPath(run.settings->WorkDir, "Error");
  if (!CreateLevel(errorRoot, "Backup - Create Directory")) return false;

  const std::string dateDir = JoinPath(errorRoot, DayStem(start));
  if (!CreateLevel(dateDir, "Restore - Create ERROR\\DATE Directory")) return false;

  char level[64];
  std::snprintf(level, sizeof level, "%02d%02d%02d%s", start.wHour, start.wMinute, start.wSecond, kErrorSuffix[kind]);
  const std::string timeDir = JoinPath(dateDir, level);
  if (!CreateLevel(timeDir, "Restore - Create ERROR\\TIME Directory")) return false;

  run.errDir = timeDir;
  return true;
}

bool CopyBackFile(StagingArea& staging, const char* source, const char* destination, bool showProgress) {
  return CopyBack(staging, source, destination, showProgress, "Restore - Copy DATA File");
}

bool CopyBackInfoFile(StagingArea& staging, const char* sourceDir, const char* destDir, const char* name,
                      bool showProgress) {
  const std::string source = JoinPath(sourceDir, name);
  const std::string destination = JoinPath(destDir, name);
  return CopyBack(staging, source.c_str(), destination.c_str(), showProgress, "Restore - Copy INFO File");
}

bool CopyBackDatabasePair(StagingArea& staging, const char* sourceDir, const char* sourceStem, const char* destDir,
                          const char* destStem) {
  for (const char* extension : {".db", ".mb"}) {
    const std::string source = JoinPath(sourceDir, std::string(sourceStem) + extension);
    const std::string destination = JoinPath(destDir, std::string(destStem) + extension);
    if (!CopyBackFile(staging, source.c_str(), destination.c_str(), true)) return false;
  }
  return true;
}

DWORD WINAPI DataRestoreWorker(LPVOID argument) { return RunWorker(argument, RunDataRestore); }

DWORD WINAPI InfoRestoreWorker(LPVOID argument) { return RunWorker(argument, RunInfoRestore); }

bool StartRestoreRun(const RestoreRequest& request) {
  auto* copy = new RestoreRequest(request);
  LPTHREAD_START_ROUTINE worker = request.kind == kRestoreInfo ? InfoRestoreWorker : DataRestoreWorker;
  HANDLE thread = CreateThread(nullptr, 0, worker, copy, 0, nullptr);
  if (!thread) {
    delete copy;
    return false;
  }
  CloseHandle(thread);
  return true;
}
