#include "backup/backup_run.h"

#include <cstdio>
#include <set>
#include <string>

#include "backup/account.h"
#include "backup/backup_tree.h"
#include "backup/category.h"
#include "backup/copy.h"
#include "backup/restore_record.h"
#include "backup/retention.h"
#include "backup/snapshots.h"
#include "core/event_log.h"
#include "core/settings.h"
#include "core/suite.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/outlets.h"
#include "platform/run_flags.h"
#include "platform/safe_copy.h"

namespace {

constexpr uint64_t kFourGiB = 1ULL << 32;

// The twelve steps of a target, in run order: each snapshot step runs right
// before the category step that refreshes the copy it compares with.
void (*const kSteps[])(BackupRun&) = {
    BackupLastData, BackupData,     BackupLastLog,      BackupDataLog,       BackupCallerId, BackupTest,
    BackupInfo,     BackupCodetbl,  BackupCodetblBasic, BackupCodetblCustom, BackupDoit,     BackupBitmap,
};

void ShowTargetText(const char* format, int t) {
  char text[64];
  std::snprintf(text, sizeof text, format, t);
  ShowStepText(text);
}

// Warns once when a target's volume becomes too full; silent while it stays so.
void WarnFreeSpace(BackupRun& run, int t, uint32_t freeMb) {
  char text[1004];
  std::snprintf(text, sizeof text, "[%d] Backup - Not Enough Free Disk (%luMB/%luMB)\r\n\t%s", t,
                static_cast<unsigned long>(static_cast<uint32_t>(run.settings->FreeDiskSpaceErrorMB)),
                static_cast<unsigned long>(freeMb), CurrentRoot(run).c_str());
  run.context.RunMessage = text;
  TheOutlets().MessageBox(kOwnerNone, text, kProgramTitle, MB_OK | MB_ICONWARNING | MB_TOPMOST);
  AppendLog(text, nullptr, nullptr, kBackupLog);
}

void RunTargetTurn(BackupRun& run, int t) {
  ShowTargetText("Check Backup Dir [%d]", t);
  const TreeResult tree = CreateBackupTree(run);

  if (tree.stepsMayRun) {
    uint32_t freeMb = 0;
    if (FreeSpaceTest(run, t, &freeMb)) {
      SetStepResultOf(kRowFreeSpace, t, 1);
      for (auto step : kSteps) step(run);
      WriteLastBackupTime(run);
    } else {
      if (StepResultOf(kRowFreeSpace, t) != 0) WarnFreeSpace(run, t, freeMb);
      SetStepResultOf(kRowFreeSpace, t, 0);
    }
  }

  // The tree's failure is reported (box and log) before its "(ERROR)" line,
  // and only when the tree's result changes.
  const int previous = StepResultOf(kRowTree, t);
  if (previous != tree.result && tree.result == 0) ReportSystemError(tree.code, tree.caption, tree.directory.c_str());
  RecordStepResult(run, kRowTree, previous, tree.result, "%s - [%d] Backup - Create Directory (OK)",
                   "%s - [%d] Backup - Create Directory (ERROR)");
}

void PruneTarget(BackupRun& run, int t) {
  ShowTargetText("Check Last Data [%d]", t);
  PruneLastSnapshots(run, kEventSnapshots);
  PruneLastSnapshots(run, kLogSnapshots);
  PruneInfoBackups(run);
}

// The twelve steps on every target, then the pruning of every target, then
// the cleanup the first-start period asked for, then the staging swept.
void RunEveryTargetTurn(BackupRun& run) {
  const Settings& settings = *run.settings;
  for (int t = 0; t < kTargetSlots; ++t) {
    if (settings.BackupTarget[t].empty()) continue;
    run.context.CurrentTarget = t;
    RunTargetTurn(run, t);
  }
  for (int t = 0; t < kTargetSlots; ++t) {
    if (settings.BackupTarget[t].empty()) continue;
    run.context.CurrentTarget = t;
    PruneTarget(run, t);
  }
  if (FirstStartCleanup()) {
    SetFirstStartCleanup(false);
    RunFirstStartCleanup(run);
  }
  std::set<std::string> swept;
  ReleaseStaging(run.context.staging, &swept);
  for (const std::string& root : settings.BackupTarget) SweepTreeStaging(root, swept);
}

}  // namespace

void SetBackupBusy(bool on) {
  MarkBackupBusy(on);
  SetPanelBusy(on);
  TheOutlets().LaunchButtons(!on);
}

void WriteLastBackupTime(BackupRun& run) { StoreLastBackupTime(run.context.RunTime, run.iniSeen); }

// When the system cannot tell a volume's free space (some shares do not say)
// the test passes: the tree was just created there, and a real shortage still
// shows as the copies' own disk-full reports rather than silently stopping
// every backup of that target.
int FreeSpaceTest(const BackupRun& run, int t, uint32_t* freeMb) {
  const Settings& settings = *run.settings;
  if (settings.FreeDiskSpaceError == 0) return 1;
  uint64_t bytes = 0;
  if (!AvailableDiskBytes(settings.BackupTarget[t].c_str(), bytes)) return 1;
  if (bytes >= kFourGiB) return 1;
  const uint32_t megabytes = static_cast<uint32_t>(bytes >> 20);
  if (freeMb) *freeMb = megabytes;
  return megabytes > static_cast<uint32_t>(settings.FreeDiskSpaceErrorMB) ? 1 : 0;
}

DWORD WINAPI BackupRunThread(LPVOID) {
  if (!TryBeginBackup()) return 0;
  BackupRun run = MakeBackupRun(LoadSettings());
  // A restore cut short left live files of two versions: they are made one
  // version before anything copies them (a client restores nothing).
  if (!IsClientMode(*run.settings)) FinishCutShortRestore(run.settings->WorkDir);
  run.iniSeen = LookThatTells(Paths().MainIniPath);
  SetBackupBusy(true);
  TheOutlets().ShowStatus(kStatusBackup);

  run.context.RunDate = LocalNow();
  // The panel's tick keeps ClockTime; without a panel (a headless driver) it
  // was never set, and the run takes the clock itself.
  run.context.RunTime = ClockTime();
  if (run.context.RunTime == 0) run.context.RunTime = CurrentSeconds();
  RunEveryTargetTurn(run);

  SetBackupBusy(false);
  TheOutlets().ShowStatus(kStatusIdle);
  return 0;
}

bool StartBackupRun() {
  HANDLE thread = CreateThread(nullptr, 0, BackupRunThread, nullptr, 0, nullptr);
  if (!thread) return false;
  CloseHandle(thread);
  return true;
}
