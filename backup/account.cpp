#include "backup/account.h"

#include <windows.h>

#include <cstdio>
#include <string>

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

// A file of the full account data set copied since the last pass over
// FullInfoFiles began: the snapshot then has to hold the full set.
void CopyInfoIfNewer(BackupRun& run, bool alert, bool marksFullSet) {
  if (CheckAndCopy(run, alert, true) == 2 && marksFullSet) run.FullSetCopied = true;
}

// Creates ROOT\Info\LAST\STEM into dir; an existing directory of the same
// stem is used as it is. Returns false when neither holds.
bool MakeSnapshotDirectory(BackupRun& run, std::string& dir) {
  DWORD code = ERROR_FILENAME_EXCED_RANGE;
  if (JoinPath(CurrentRoot(run), "Info\\LAST\\" + SnapshotStem(run.context.RunTime), dir)) {
    code = CreateDirectoryA(dir.c_str(), nullptr) ? ERROR_SUCCESS : FailureCode();
  }
  run.context.RunMessage = FormatErrorCaption("Backup - Info\\Last", code);
  return code == ERROR_SUCCESS || code == ERROR_ALREADY_EXISTS;
}

}  // namespace

void BackupInfoFile(BackupRun& run, bool alert, const char* name, const InfoPhase& phase, bool marksFullSet) {
  CopyJob& job = run.job;
  JoinPath(run.settings->WorkDir, std::string("Info\\") + name, job.SourceFile);
  if (!phase.snapshot) {
    const std::string& root = CurrentRoot(run);
    JoinPath(root, "Info", job.DestDir);
    JoinPath(job.DestDir, name, job.DestFile);
    CopyInfoIfNewer(run, alert, marksFullSet);
    JoinPath(root, "Info\\" + DayStem(run.context.RunDate), job.DestDir);
    JoinPath(job.DestDir, name, job.DestFile);
    CopyInfoIfNewer(run, alert, marksFullSet);
  } else {
    job.DestDir = phase.snapshotDir;
    JoinPath(job.DestDir, name, job.DestFile);
    CopyInfoIfNewer(run, alert, marksFullSet);
  }
}

void BackupFullInfoFiles(BackupRun& run, bool alert, const InfoPhase& phase) {
  run.FullSetCopied = false;
  for (const char* name : FullInfoFiles) BackupInfoFile(run, alert, name, phase, true);
}

void BackupStatusInfoFiles(BackupRun& run, bool alert, const InfoPhase& phase) {
  for (const char* name : StatusInfoFiles) BackupInfoFile(run, alert, name, phase, false);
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
