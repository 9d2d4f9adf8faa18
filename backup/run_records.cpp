/*
 * Starts a run with non-null settings, which lets the root look-up dereference them unchecked.
 */
#include "backup/run_records.h"

BackupRun MakeBackupRun(std::shared_ptr<const Settings> settings) {
  BackupRun run;
  run.settings = settings ? std::move(settings) : std::make_shared<const Settings>();
  return run;
}

const std::string& CurrentRoot(const BackupRun& run) {
  // Static because a reference to it is returned and must outlive the call.
  static const std::string none;
  const int t = run.context.CurrentTarget;
  if (t < 0 || t >= kTargetSlots) return none;
  return run.settings->BackupTarget[t];
}
