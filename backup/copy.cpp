#include "backup/copy.h"

#include "backup/live_tables.h"
#include "core/event_log.h"
#include "platform/error_code.h"
#include "platform/outlets.h"
#include "platform/paths.h"
#include "platform/safe_copy.h"

namespace {

constexpr char kCopyFileCaption[] = "Backup - Copy File";
constexpr char kFindFirstCaption[] = "Backup - Find First File";
constexpr char kOpenFileCaption[] = "Backup - Open (Create) File";

// The copy as the scan's listing of DestDir holds it: a name it does not
// hold is a copy that does not exist, as a look-up would have found.
FileLook ListedCopy(const DirectoryListing& listing, const char* name) {
  const FileLook* found = FindListed(listing, name);
  return found ? *found : FileLook{};
}

// The copy's last-write time for the "newer" test: a missing copy (or a name
// that is a directory, which no file open would give) counts as time zero,
// so its source is always newer.
FILETIME CopyTime(const std::optional<FileLook>& look) {
  return look && look->IsFile() ? look->written : FILETIME{0, 0};
}

bool Later(const FILETIME& a, const FILETIME& b) { return CompareFileTime(&a, &b) > 0; }

// The job's SourceFile and DestFile for the scan entry in hand; false when
// either is beyond the platform's limit.
bool JoinScanPaths(CopyJob& job) {
  job.SourceFile = JoinPath(job.SourceDir, job.scan.cFileName);
  job.DestFile = JoinPath(job.DestDir, job.scan.cFileName);
  return FitsPath(job.SourceFile) && FitsPath(job.DestFile);
}

void ShowCopyText(CopyJob& job) {
  if (job.CopyShown) return;
  ShowStepText((job.StepLabel + " - Copy").c_str());
  job.CopyShown = true;
}

// A failed copy is reported with the copy's name, except a source that never
// stood still: that one names the source, the file the operator is to look
// at (the program that keeps writing it).
void ReportCopyFailure(BackupRun& run, bool alert, const SetResult& result, const std::vector<SetMember>& members) {
  const SetMember& member = members[result.member];
  ReportFailure(run, alert, kCopyFileCaption, result.code,
                result.sourceRestless ? member.source : member.destination);
}

// CopyNow with what the caller found of the copy.
int CopyOver(BackupRun& run, bool alert, const std::optional<FileLook>& look) {
  CopyJob& job = run.job;
  ShowCopyText(job);
  // The safe copy refuses paths beyond the platform limit with
  // ERROR_FILENAME_EXCED_RANGE, which then fails like any other copy.
  const std::vector<SetMember> members = {SetMember{job.SourceFile, job.DestFile, look}};
  const SetResult result = SafeCopySet(run.context.staging, members, ProofFor(run, job.SourceFile));
  if (result.code == ERROR_SUCCESS) return 1;
  ReportCopyFailure(run, alert, result, members);
  return 0;
}

// The day's or the month's live pair, into DestDir as one moment, whichever
// of its files the scan is at: a memo copied alone could be of another
// transaction than the table beside it. A file of the pair that is not there
// is no failure here; the scan lists what there is.
int CopyLivePair(BackupRun& run, bool alert, const std::vector<std::string>& pair) {
  CopyJob& job = run.job;
  std::vector<SetMember> members;
  for (const std::string& source : pair) {
    const std::string copy = JoinPath(job.DestDir, NameOf(source));
    if (!FitsPath(copy)) {
      ReportFailure(run, alert, kCopyFileCaption, ERROR_FILENAME_EXCED_RANGE, copy);
      return 0;
    }
    members.push_back(SetMember{source, copy});
  }
  return CopySetNow(run, alert, members, OnExisting::kReplace, false);
}

}  // namespace

int CopySetNow(BackupRun& run, bool alert, const std::vector<SetMember>& members, OnExisting existing,
               bool missingFails) {
  ShowCopyText(run.job);
  CopyProof proof = CopyProof::kByTime;
  for (const SetMember& member : members)
    if (ProofFor(run, member.source) == CopyProof::kByContent) proof = CopyProof::kByContent;
  const SetResult result = SafeCopySet(run.context.staging, members, proof, existing);
  if (result.code != ERROR_SUCCESS) {
    ReportCopyFailure(run, alert, result, members);
    return 0;
  }
  if (!missingFails || result.missing.empty()) return 1;
  for (const SetMember& member : members) {
    if (member.source != result.missing) continue;
    ReportFailure(run, alert, kCopyFileCaption, result.missingCode, member.destination);
  }
  return 0;
}

namespace {

// What the scan entry in hand needs, decided without copying: the job's
// SourceFile and DestFile are set, and look holds the copy as listed.
enum class ScanNeed { kUpToDate, kPlainCopy, kOther };
ScanNeed NeedOf(BackupRun& run, FileLook* look) {
  CopyJob& job = run.job;
  if (!JoinScanPaths(job)) return ScanNeed::kOther;
  *look = ListedCopy(job.destListing, job.scan.cFileName);
  if (!Later(job.scan.ftLastWriteTime, CopyTime(*look))) return ScanNeed::kUpToDate;
  return LivePairOf(run, job.SourceFile).empty() ? ScanNeed::kPlainCopy : ScanNeed::kOther;
}

int Scan(BackupRun& run, bool alert, const char* pattern) {
  run.job.Pattern = pattern;
  return CopyMatching(run, alert);
}

}  // namespace

void ShowStepText(const char* text) { TheOutlets().ProgressText(text); }

void ReportFailure(BackupRun& run, bool alert, const char* description, DWORD code, const std::string& path) {
  const std::string caption = FormatErrorCaption(description, code);
  run.context.RunMessage = caption;
  if (alert) ReportSystemError(code, caption, path.c_str());
}

int CopyNow(BackupRun& run, bool alert) { return CopyOver(run, alert, std::nullopt); }

int CopyIfNewer(BackupRun& run, bool alert) {
  CopyJob& job = run.job;
  if (!JoinScanPaths(job)) {
    ReportFailure(run, alert, kCopyFileCaption, ERROR_FILENAME_EXCED_RANGE, job.DestFile);
    return 0;
  }
  const FileLook copy = ListedCopy(job.destListing, job.scan.cFileName);
  if (!Later(job.scan.ftLastWriteTime, CopyTime(copy))) return 1;
  const std::vector<std::string> pair = LivePairOf(run, job.SourceFile);
  if (!pair.empty()) return CopyLivePair(run, alert, pair);
  return CopyOver(run, alert, copy);
}

int CopyMatching(BackupRun& run, bool alert) {
  CopyJob& job = run.job;
  job.CopyShown = false;
  ShowStepText((job.StepLabel + " - Check").c_str());

  // One listing of the destination answers the whole scan: one directory
  // read instead of a look-up per file (on a share a round trip each, and
  // under Wine a read of the whole directory for a name not there yet). It
  // is read before the source's search opens, so the two searches' buffers
  // of a large directory are never held at once.
  DWORD listCode = ERROR_SUCCESS;
  const bool listed = ListDirectory(job.DestDir, job.destListing, &listCode);

  HANDLE search = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_FILENAME_EXCED_RANGE;
  job.SourceFile = JoinPath(job.SourceDir, job.Pattern);
  if (FitsPath(job.SourceFile)) {
    search = FindFirstFileA(job.SourceFile.c_str(), &job.scan);
    if (search == INVALID_HANDLE_VALUE) code = FailureCode();
  }
  if (search == INVALID_HANDLE_VALUE) {
    job.destListing.clear();
    ReportFailure(run, alert, kFindFirstCaption, code, job.SourceFile);
    return 0;
  }
  // A destination that is there but cannot be listed (a file standing where
  // the directory belongs) takes no copy: the step fails once, at once.
  if (!listed && listCode != ERROR_PATH_NOT_FOUND) {
    FindClose(search);
    ReportFailure(run, alert, kCopyFileCaption, listCode, job.DestDir);
    return 0;
  }
  int result = 1;
  // Plain copies go several at once; each is renamed and reported in the
  // scan's order, and every other step of the scan waits for those before
  // it, so boxes, log lines and the first-failure rule come as they would
  // one copy after another.
  const CopyWidth width = CopyWidthFor(job.DestDir);
  CopyPipeline copies(width.workers);
  const auto finishOldest = [&] {
    SetMember member;
    const SetResult finished = FinishOldestCopy(copies, run.context.staging, &member);
    if (finished.code == ERROR_SUCCESS) return;
    ReportCopyFailure(run, alert && result == 1, finished, {member});
    result = 0;
  };
  do {
    // Exactly 16: a plain directory. One with more attribute bits is handed
    // to the copy, which fails on it.
    if (job.scan.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY || job.scan.cFileName[0] == '.') continue;
    FileLook look;
    const ScanNeed need = NeedOf(run, &look);
    if (need == ScanNeed::kUpToDate) continue;
    if (need == ScanNeed::kPlainCopy && CopiesTogether()) {
      ShowCopyText(job);
      if (CopiesUnderWay(copies) >= width.ahead) finishOldest();
      StartCopy(copies, run.context.staging, SetMember{job.SourceFile, job.DestFile, look},
                ProofFor(run, job.SourceFile));
      continue;
    }
    while (CopiesUnderWay(copies) > 0) finishOldest();
    // One file that cannot be copied (a table held open, a name too long)
    // must not leave the rest of the directory without a backup on every
    // run: the scan goes on, and only the first failure is shown.
    if (!CopyIfNewer(run, alert && result == 1)) result = 0;
  } while (FindNextFileA(search, &job.scan));
  FindClose(search);
  while (CopiesUnderWay(copies) > 0) finishOldest();
  DirectoryListing().swap(job.destListing);
  return result;
}

CopyCheck CheckCopy(BackupRun& run, bool alert) {
  CopyJob& job = run.job;
  if (!job.CopyShown) ShowStepText((job.StepLabel + " - Check").c_str());

  FILETIME sourceTime{0, 0};
  HANDLE source = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_FILENAME_EXCED_RANGE;
  if (FitsPath(job.SourceFile)) {
    source = CreateFileA(job.SourceFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    return CopyCheck::kFailed;
  }
  // Without a look that tells, the copy looks for itself and reports.
  job.destLook = LookThatTells(job.DestFile);
  return Later(sourceTime, CopyTime(job.destLook)) ? CopyCheck::kNewer : CopyCheck::kUpToDate;
}

int CheckAndCopy(BackupRun& run, bool alert, bool copy) {
  const CopyCheck check = CheckCopy(run, alert);
  if (check == CopyCheck::kFailed) return 0;
  if (check == CopyCheck::kUpToDate) return 1;
  if (!copy) return 0;
  return CopyOver(run, alert, run.job.destLook) ? 2 : 0;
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
