#include "backup/snapshots.h"

#include <windows.h>

#include <cstdio>

#include "app/settings.h"
#include "app/suite.h"
#include "backup/category.h"
#include "backup/copy.h"
#include "backup/event_log.h"
#include "platform/shell.h"

namespace {

// What tells the day's event database and the month's log database apart.
struct SnapshotKind {
  const char* label;       // StepLabel format, filled with the target index
  const char* liveDir;     // below WorkDir and ROOT
  bool monthly;            // live name "%04d%02d" instead of "%04d%02d%02d"
  int row;                 // StepResults row
  const char* okText;
  const char* errorText;
};

const SnapshotKind kLastData = {
    "[%d] Backup Last Data", "Data", false, kRowLastData,
    "%s - [%d] Backup - LAST DATA (OK)", "%s - [%d] Backup - LAST DATA (ERROR)",
};
const SnapshotKind kLastLog = {
    "[%d] Backup Last Log", "Data\\Log", true, kRowLastLog,
    "%s - [%d] Backup - LAST DATA LOG (OK)", "%s - [%d] Backup - LAST DATA LOG (ERROR)",
};

// The live database's name for RunDate with the given extension ("db", "mb").
std::string LiveName(const SnapshotKind& kind, const char* extension) {
  const SYSTEMTIME& d = TheRun().RunDate;
  char name[32];
  if (kind.monthly) {
    std::snprintf(name, sizeof name, "%04d%02d.%s", d.wYear, d.wMonth, extension);
  } else {
    std::snprintf(name, sizeof name, "%04d%02d%02d.%s", d.wYear, d.wMonth, d.wDay, extension);
  }
  return name;
}

// The live file may be held open by the main program while it writes events:
// only a file that can be opened with read and write sharing is taken.
bool LiveFileReadable(const std::string& path) {
  if (path.size() > kMaxPath) return false;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// Logs the step's text only when its result differs from the last one.
void RecordResult(const SnapshotKind& kind, int target, int result) {
  if (result != StepResultOf(kind.row, target)) {
    char text[160];
    std::snprintf(text, sizeof text, result == 1 ? kind.okText : kind.errorText, kProgramTitle, target);
    TheRun().RunMessage = text;
    AppendLog(text, nullptr, nullptr, kBackupLog);
  }
  SetStepResultOf(kind.row, target, result);
}

void BackupLast(const SnapshotKind& kind) {
  RunContext& run = TheRun();
  CopyJob& job = TheCopyJob();
  const int target = run.CurrentTarget;
  const std::string root = CurrentRoot();
  const std::string workDir = CurrentSettings()->WorkDir;
  // Without a directory the paths would start at the drive's root: there is
  // no set to snapshot into, or no live database to take.
  if (root.empty() || workDir.empty()) return;

  char label[64];
  std::snprintf(label, sizeof label, kind.label, target);
  job.StepLabel = label;

  const std::string liveDb = LiveName(kind, "db");
  job.SourceFile = workDir + "\\" + kind.liveDir + "\\" + liveDb;
  job.DestDir = root + "\\" + kind.liveDir;
  job.DestFile = job.DestDir + "\\" + liveDb;
  if (!LiveFileReadable(job.SourceFile)) return;

  const bool alert = StepResultOf(kind.row, target) != 0;
  // The target's copy is refreshed by the category step right after this
  // one: a copy at least as new as the live file means nothing was written
  // since the last run took it.
  if (CheckAndCopy(alert, false) != 0) return;

  const std::string stem = SnapshotStem();
  job.DestDir = root + "\\" + kind.liveDir + "\\LAST";
  job.DestFile = job.DestDir + "\\" + stem + ".db";
  int result = CopyNow(alert);
  if (result == 1) {
    job.SourceFile = workDir + "\\" + kind.liveDir + "\\" + LiveName(kind, "mb");
    job.DestFile = job.DestDir + "\\" + stem + ".mb";
    result = CopyNow(alert);
  }
  run.StepResult = result;
  RecordResult(kind, target, result);
}

}  // namespace

std::string SnapshotStem() {
  char stem[16];
  std::snprintf(stem, sizeof stem, "%lu", static_cast<unsigned long>(TheRun().RunTime));
  return stem;
}

void BackupLastData() { BackupLast(kLastData); }

void BackupLastLog() { BackupLast(kLastLog); }
