#include "backup/account.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "app/settings.h"
#include "app/suite.h"
#include "backup/category.h"
#include "backup/copy.h"
#include "backup/event_log.h"
#include "platform/shell.h"

const char* const FullInfoFiles[kFullInfoCount] = {
    "account.db", "account.px", "phone.db", "phone.px", "notes.db", "notes.px", "notes.mb", "oc.db",
    "oc.px", "dispat.db", "prior.db", "prior.px", "fix_text.ini", "gprs.ini", "gps.ini", "patrol.ini",
};
const char* const StatusInfoFiles[kStatusInfoCount] = {
    "status.db", "status.px", "tech.db", "tech.px", "gprs.db", "gprs.px", "testmode.db", "testmode.px",
};

namespace {

// Set when a file of the full account data set was copied since the last
// pass over FullInfoFiles began: the snapshot then has to hold the full set.
bool fullSetCopied = false;

void CopyInfoIfNewer(bool alert, bool marksFullSet) {
  if (CheckAndCopy(alert, true) == 2 && marksFullSet) fullSetCopied = true;
}

std::string DayName() {
  const SYSTEMTIME& d = TheRun().RunDate;
  char name[16];
  std::snprintf(name, sizeof name, "%04d%02d%02d", d.wYear, d.wMonth, d.wDay);
  return name;
}

// Creates ROOT\Info\LAST\STEM; an existing directory of the same stem is
// used as it is. Returns false when neither holds.
bool MakeSnapshotDirectory() {
  CopyJob& job = TheCopyJob();
  char stem[16];
  std::snprintf(stem, sizeof stem, "%lu", static_cast<unsigned long>(TheRun().RunTime));
  job.DestDir = CurrentRoot() + "\\Info\\LAST\\" + stem;
  BOOL created = FALSE;
  if (job.DestDir.size() > kMaxPath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
  } else {
    created = CreateDirectoryA(job.DestDir.c_str(), nullptr);
  }
  TheRun().RunMessage = FormatErrorCaption("Backup - Info\\Last");
  return created || LastErrorCode() == ERROR_ALREADY_EXISTS;
}

}  // namespace

void BackupInfoFile(bool alert, const char* name, int phase, bool marksFullSet) {
  CopyJob& job = TheCopyJob();
  job.SourceFile = CurrentSettings()->WorkDir + "\\Info\\" + name;
  if (phase == kDatedPhase) {
    const std::string root = CurrentRoot();
    job.DestDir = root + "\\Info";
    job.DestFile = job.DestDir + "\\" + name;
    CopyInfoIfNewer(alert, marksFullSet);
    job.DestDir = root + "\\Info\\" + DayName();
    job.DestFile = job.DestDir + "\\" + name;
    CopyInfoIfNewer(alert, marksFullSet);
  } else {
    job.DestFile = job.DestDir + "\\" + name;
    CopyInfoIfNewer(alert, marksFullSet);
  }
}

void BackupFullInfoFiles(bool alert, int phase) {
  fullSetCopied = false;
  for (const char* name : FullInfoFiles) BackupInfoFile(alert, name, phase, true);
}

void BackupStatusInfoFiles(bool alert, int phase) {
  for (const char* name : StatusInfoFiles) BackupInfoFile(alert, name, phase, false);
}

int BackupInfoSets(bool alert) {
  CopyJob& job = TheCopyJob();
  job.CopyShown = false;
  BackupFullInfoFiles(alert, kDatedPhase);
  BackupStatusInfoFiles(alert, kDatedPhase);
  // No copy attempted: nothing changed since the last run, no snapshot.
  if (!job.CopyShown) return 1;

  if (!MakeSnapshotDirectory()) return 0;
  if (fullSetCopied || CurrentSettings()->AlwaysBackupInfoAll != 0) BackupFullInfoFiles(alert, kSnapshotPhase);
  BackupStatusInfoFiles(alert, kSnapshotPhase);
  return 1;
}

void BackupInfo() {
  RunContext& run = TheRun();
  const int target = run.CurrentTarget;
  // Without a directory the paths would start at the drive's root: there is
  // no set to copy into, or no account database to copy.
  if (CurrentRoot().empty() || CurrentSettings()->WorkDir.empty()) return;

  char label[32];
  std::snprintf(label, sizeof label, "[%d] Info", target);
  TheCopyJob().StepLabel = label;

  const int previous = StepResultOf(kRowInfo, target);
  const int result = BackupInfoSets(previous != 0);
  run.StepResult = result;
  if (result != previous) {
    char text[128];
    std::snprintf(text, sizeof text,
                  result == 1 ? "%s - [%d] Backup - INFO (OK)" : "%s - [%d] Backup - INFO (ERROR)",
                  kProgramTitle, target);
    run.RunMessage = text;
    AppendLog(text, nullptr, nullptr, kBackupLog);
  }
  SetStepResultOf(kRowInfo, target, result);
}
