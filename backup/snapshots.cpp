#include "backup/snapshots.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backup/category.h"
#include "backup/copy.h"
#include "core/snapshot_stem.h"
#include "platform/file_probe.h"
#include "platform/paths.h"

namespace {

// What tells the day's event database and the month's log database apart.
struct LastSnapshotStep {
  const char* label;       // StepLabel format, filled with the target index
  const char* liveDir;     // below WorkDir and ROOT
  bool monthly;            // live name "%04d%02d" instead of "%04d%02d%02d"
  int row;                 // StepResults row
  const char* okText;
  const char* errorText;
};

const LastSnapshotStep kLastData = {
    "[%d] Backup Last Data", "Data", false, kRowLastData,
    "%s - [%d] Backup - LAST DATA (OK)", "%s - [%d] Backup - LAST DATA (ERROR)",
};
const LastSnapshotStep kLastLog = {
    "[%d] Backup Last Log", "Data\\Log", true, kRowLastLog,
    "%s - [%d] Backup - LAST DATA LOG (OK)", "%s - [%d] Backup - LAST DATA LOG (ERROR)",
};

// The live database's name for RunDate with the given extension ("db", "mb").
std::string LiveName(const BackupRun& run, const LastSnapshotStep& step, const char* extension) {
  const SYSTEMTIME& date = run.context.RunDate;
  return (step.monthly ? MonthStem(date) : DayStem(date)) + "." + extension;
}

void BackupLast(BackupRun& run, const LastSnapshotStep& step) {
  CopyJob& job = run.job;
  const int target = run.context.CurrentTarget;
  const std::string& root = CurrentRoot(run);
  const std::string& workDir = run.settings->WorkDir;
  // Without a directory the paths would start at the drive's root: there is
  // no set to snapshot into, or no live database to take.
  if (root.empty() || workDir.empty()) return;

  char label[64];
  std::snprintf(label, sizeof label, step.label, target);
  job.StepLabel = label;

  // Paths are joined whole: one too long fails at its use, with its name.
  const std::string liveDir = JoinPath(workDir, step.liveDir);
  const std::string liveDb = LiveName(run, step, "db");
  job.SourceFile = JoinPath(liveDir, liveDb);
  const std::string copyDir = JoinPath(root, step.liveDir);
  job.DestDir = copyDir;
  job.DestFile = JoinPath(copyDir, liveDb);
  // The live file may be held open by the main program while it writes
  // events: only a file that opens beside it is taken.
  if (!OpensSharingReadWrite(job.SourceFile)) return;

  const int previous = StepResultOf(step.row, target);
  const bool alert = previous != 0;
  // The target's copy is refreshed by the category step right after this
  // one: a copy at least as new as the live file means nothing was written
  // since the last run took it.
  if (CheckAndCopy(run, alert, false) != 0) return;

  // The table and its memo go into the snapshot together, from one moment:
  // a restore puts the pair back as one version. A pair that stands under
  // the stem already is the same second's copy of the same files, taken by
  // another station that shares the target: it is kept, not mixed with ours.
  const std::string stem = SnapshotStem(run.context.RunTime);
  job.DestDir = JoinPath(copyDir, "LAST");
  job.DestFile = JoinPath(job.DestDir, stem + ".db");
  const std::string liveMb = JoinPath(liveDir, LiveName(run, step, "mb"));
  const std::string snapshotMb = JoinPath(job.DestDir, stem + ".mb");
  const std::vector<SetMember> pair = {SetMember{job.SourceFile, job.DestFile}, SetMember{liveMb, snapshotMb}};
  const int result = CopySetNow(run, alert, pair, OnExisting::kKeep, true);
  run.context.StepResult = result;
  RecordStepResult(run, step.row, previous, result, step.okText, step.errorText);
}

}  // namespace

void BackupLastData(BackupRun& run) { BackupLast(run, kLastData); }

void BackupLastLog(BackupRun& run) { BackupLast(run, kLastLog); }
