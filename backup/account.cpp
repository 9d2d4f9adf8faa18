#include "backup/account.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backup/category.h"
#include "backup/copy.h"
#include "core/event_log.h"
#include "core/snapshot_stem.h"
#include "platform/paths.h"

const char* const FullInfoFiles[kFullInfoCount] = {
    "account.db", "account.px", "phone.db", "phone.px", "notes.db", "notes.px", "notes.mb", "oc.db",
    "oc.px", "dispat.db", "prior.db", "prior.px", "fix_text.ini", "gprs.ini", "gps.ini", "patrol.ini",
};
const char* const StatusInfoFiles[kStatusInfoCount] = {
    "status.db", "status.px", "tech.db", "tech.px", "gprs.db", "gprs.px", "testmode.db", "testmode.px",
};

namespace {

// The stem of a file name ("account" of "account.px").
std::string StemOfName(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot ? std::string(name, static_cast<size_t>(dot - name)) : std::string(name);
}

// Creates ROOT\Info\LAST\STEM into dir; an existing directory of the same
// stem is used as it is. Returns false when neither holds.
bool MakeSnapshotDirectory(BackupRun& run, std::string& dir) {
  DWORD code = ERROR_FILENAME_EXCED_RANGE;
  dir = JoinPath(CurrentRoot(run), "Info\\LAST\\" + SnapshotStem(run.context.RunTime));
  if (FitsPath(dir)) {
    code = CreateDirectoryA(dir.c_str(), nullptr) ? ERROR_SUCCESS : FailureCode();
  }
  run.context.RunMessage = FormatErrorCaption("Backup - Info\\Last", code);
  return code == ERROR_SUCCESS || code == ERROR_ALREADY_EXISTS;
}

}  // namespace

// A table and its index (and memo) are copied together, from one moment,
// whenever one of them is newer than its copy: an index of another version
// than its table is a broken table once restored. A file of the group that
// cannot be opened is reported and left out, as a single file would be.
void CopyInfoGroupInto(BackupRun& run, bool alert, const std::vector<std::string>& names, const std::string& dir,
                       bool marksFullSet, const std::string& provenDir = std::string()) {
  CopyJob& job = run.job;
  job.DestDir = dir;
  std::vector<SetMember> members;
  bool newer = false;
  for (const std::string& name : names) {
    job.SourceFile = JoinPath(run.settings->WorkDir, "Info\\" + name);
    job.DestFile = JoinPath(dir, name);
    const CopyCheck found = CheckCopy(run, alert);
    if (found == CopyCheck::kFailed) continue;
    if (found == CopyCheck::kNewer) newer = true;
    members.push_back(SetMember{job.SourceFile, job.DestFile, job.destLook,
                                provenDir.empty() ? std::string() : JoinPath(provenDir, name)});
  }
  if (!newer || members.empty()) return;
  if (CopySetNow(run, alert, members, OnExisting::kReplace, false) == 1 && marksFullSet) run.FullSetCopied = true;
}

void BackupInfoGroup(BackupRun& run, bool alert, const std::vector<std::string>& names, const InfoPhase& phase,
                     bool marksFullSet) {
  if (phase.snapshot) {
    // The target's latest copies were published as the same sets: a
    // snapshot copy equal to them needs no second read.
    CopyInfoGroupInto(run, alert, names, phase.snapshotDir, marksFullSet, JoinPath(CurrentRoot(run), "Info"));
    return;
  }
  const std::string& root = CurrentRoot(run);
  CopyInfoGroupInto(run, alert, names, JoinPath(root, "Info"), marksFullSet);
  CopyInfoGroupInto(run, alert, names, JoinPath(root, "Info\\" + DayStem(run.context.RunDate)), marksFullSet);
}

// Walks a file list in groups of one stem, in the list's order.
void BackupInfoList(BackupRun& run, bool alert, const char* const* list, int count, const InfoPhase& phase,
                    bool marksFullSet) {
  for (int i = 0; i < count;) {
    std::vector<std::string> group{list[i]};
    const std::string stem = StemOfName(list[i]);
    for (++i; i < count && StemOfName(list[i]) == stem; ++i) group.push_back(list[i]);
    BackupInfoGroup(run, alert, group, phase, marksFullSet);
  }
}

void BackupFullInfoFiles(BackupRun& run, bool alert, const InfoPhase& phase) {
  run.FullSetCopied = false;
  BackupInfoList(run, alert, FullInfoFiles, kFullInfoCount, phase, true);
}

void BackupStatusInfoFiles(BackupRun& run, bool alert, const InfoPhase& phase) {
  BackupInfoList(run, alert, StatusInfoFiles, kStatusInfoCount, phase, false);
}

int BackupInfoSets(BackupRun& run, bool alert) {
  run.job.CopyShown = false;
  BackupFullInfoFiles(run, alert, kDatedPhase);
  BackupStatusInfoFiles(run, alert, kDatedPhase);
  // No copy attempted: nothing changed since the last run, no snapshot.
  if (!run.job.CopyShown) return 1;

  std::string snapshotDir;
  if (!MakeSnapshotDirectory(run, snapshotDir)) return 0;
  const InfoPhase snapshot = SnapshotPhase(snapshotDir);
  if (run.FullSetCopied || run.settings->AlwaysBackupInfoAll != 0) BackupFullInfoFiles(run, alert, snapshot);
  BackupStatusInfoFiles(run, alert, snapshot);
  return 1;
}

void BackupInfo(BackupRun& run) {
  const int target = run.context.CurrentTarget;
  // Without a directory the paths would start at the drive's root: there is
  // no set to copy into, or no account database to copy.
  if (CurrentRoot(run).empty() || run.settings->WorkDir.empty()) return;

  char label[32];
  std::snprintf(label, sizeof label, "[%d] Info", target);
  run.job.StepLabel = label;

  const int previous = StepResultOf(kRowInfo, target);
  const int result = BackupInfoSets(run, previous != 0);
  run.context.StepResult = result;
  RecordStepResult(run, kRowInfo, previous, result, "%s - [%d] Backup - INFO (OK)", "%s - [%d] Backup - INFO (ERROR)");
}
