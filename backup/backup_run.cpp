#include "backup/backup_run.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/settings.h"
#include "app/suite.h"
#include "backup/account.h"
#include "backup/backup_tree.h"
#include "backup/category.h"
#include "backup/copy.h"
#include "backup/event_log.h"
#include "backup/retention.h"
#include "backup/snapshots.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/outlets.h"
#include "platform/run_flags.h"
#include "platform/safe_copy.h"

namespace {

constexpr uint64_t kFourGiB = 1ULL << 32;

// The free megabytes the last failing free-space test saw, for its warning.
uint32_t lastFreeMb = 0;

// The twelve steps of a target, in run order: each snapshot step runs right
// before the category step that refreshes the copy it compares with.
void (*const kSteps[])() = {
    BackupLastData, BackupData,     BackupLastLog,      BackupDataLog,       BackupCallerId, BackupTest,
    BackupInfo,     BackupCodetbl,  BackupCodetblBasic, BackupCodetblCustom, BackupDoit,     BackupBitmap,
};

void ShowTargetText(const char* format, int t) {
  char text[64];
  std::snprintf(text, sizeof text, format, t);
  ShowStepText(text);
}

// Warns once when a target's volume becomes too full; silent while it stays so.
void WarnFreeSpace(int t, const std::string& root) {
  char text[1004];
  std::snprintf(text, sizeof text, "[%d] Backup - Not Enough Free Disk (%luMB/%luMB)\r\n\t%s", t,
                static_cast<unsigned long>(static_cast<uint32_t>(CurrentSettings()->FreeDiskSpaceErrorMB)),
                static_cast<unsigned long>(lastFreeMb),
                root.c_str());
  TheRun().RunMessage = text;
  TheOutlets().MessageBox(kOwnerNone, text, kProgramTitle, MB_OK | MB_ICONWARNING | MB_TOPMOST);
  AppendLog(text, nullptr, nullptr, kBackupLog);
}

void BackUpTarget(int t, const std::string& root) {
  ShowTargetText("Check Backup Dir [%d]", t);
  const TreeResult tree = CreateBackupTree();

  if (tree.stepsMayRun) {
    if (FreeSpaceTest(t)) {
      SetStepResultOf(kRowFreeSpace, t, 1);
      for (auto step : kSteps) step();
      WriteLastBackupTime();
    } else {
      if (StepResultOf(kRowFreeSpace, t) != 0) WarnFreeSpace(t, root);
      SetStepResultOf(kRowFreeSpace, t, 0);
    }
  }

  if (StepResultOf(kRowTree, t) != tree.result) {
    char text[128];
    if (tree.result == 1) {
      std::snprintf(text, sizeof text, "%s - [%d] Backup - Create Directory (OK)", kProgramTitle, t);
    } else {
      SetLastError(tree.code);
      ReportSystemError(tree.caption, tree.directory.c_str());
      std::snprintf(text, sizeof text, "%s - [%d] Backup - Create Directory (ERROR)", kProgramTitle, t);
    }
    AppendLog(text, nullptr, nullptr, kBackupLog);
  }
  SetStepResultOf(kRowTree, t, tree.result);
}

void PruneTarget(int t) {
  ShowTargetText("Check Last Data [%d]", t);
  PruneLastSnapshots(0);
  PruneLastSnapshots(1);
  PruneInfoBackups();
}

}  // namespace

void SetBackupBusy(bool on) {
  SetBackupBusyFlag(on);
  SetPanelBusy(on);
  TheOutlets().LaunchButtons(!on);
}

void WriteLastBackupTime() { StoreLastBackupTime(TheRun().RunTime); }

// When the system cannot tell a volume's free space (some shares do not say)
// the test passes: the tree was just created there, and a real shortage still
// shows as the copies' own disk-full reports rather than silently stopping
// every backup of that target.
int FreeSpaceTest(int t) {
  const auto settings = CurrentSettings();
  if (settings->FreeDiskSpaceError == 0) return 1;
  uint64_t bytes = 0;
  if (!AvailableDiskBytes(settings->BackupTarget[t].c_str(), bytes)) return 1;
  if (bytes >= kFourGiB) return 1;
  const uint32_t freeMb = static_cast<uint32_t>(bytes >> 20);
  lastFreeMb = freeMb;
  return freeMb > static_cast<uint32_t>(settings->FreeDiskSpaceErrorMB) ? 1 : 0;
}

DWORD WINAPI BackupRunThread(LPVOID) {
  if (!TryBeginBackup()) return 0;
  LoadSettings();
  SetBackupBusy(true);
  TheOutlets().ShowStatus(2);

  RunContext& run = TheRun();
  TheCopyJob().CopyShown = false;
  run.RunDate = LocalNow();
  // The panel's tick keeps ClockTime; without a panel (a headless driver) it
  // was never set, and the run takes the clock itself.
  run.RunTime = ClockTime();
  if (run.RunTime == 0) run.RunTime = CurrentSeconds();

  for (int t = 0; t < kTargetSlots; ++t) {
    const std::string root = CurrentSettings()->BackupTarget[t];
    if (root.empty()) continue;
    run.CurrentTarget = t;
    BackUpTarget(t, root);
  }
  for (int t = 0; t < kTargetSlots; ++t) {
    if (CurrentSettings()->BackupTarget[t].empty()) continue;
    run.CurrentTarget = t;
    PruneTarget(t);
  }
  if (FirstStartCleanup()) {
    SetFirstStartCleanup(false);
    RunFirstStartCleanup();
  }

  ReleaseStaging(run.Staging);
  for (int t = 0; t < kTargetSlots; ++t) SweepTreeStaging(CurrentSettings()->BackupTarget[t]);
  SetBackupBusy(false);
  TheOutlets().ShowStatus(0);
  return 0;
}

bool StartBackupRun(HWND panel) {
  HANDLE thread = CreateThread(nullptr, 0, BackupRunThread, panel, 0, nullptr);
  if (!thread) return false;
  CloseHandle(thread);
  return true;
}
