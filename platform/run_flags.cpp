/*
 * Holds the run state in atomics, so threads read and set it without a lock. A begin test claims
 * its bit in the shared word, and the claim stands until the matching Mark call with false, or a
 * reset, clears it. The other flags are independent of that word.
 */
#include "platform/run_flags.h"

#include <atomic>

namespace {

constexpr unsigned kBackupBit = 1;
constexpr unsigned kRestoreBit = 2;
constexpr unsigned kWarnedBit = 4;

std::atomic<unsigned> runWord{0};
std::atomic<int> panelBusy{0}, restartPending{0}, indexRunPending{0};
std::atomic<int> firstStartCleanup{0}, restoreServerRequested{0};
std::atomic<unsigned> activityMask{0};

// One atomic step, so changes other threads make to the other bits are kept.
void SetBit(unsigned bit, bool on) {
  if (on) runWord.fetch_or(bit);
  else runWord.fetch_and(~bit);
}

bool TryBegin(unsigned blockers, unsigned mine) {
  unsigned seen = runWord.load();
  do {
    // A failed exchange reloads seen, so the blockers are tested again on the newest word.
    if (seen & blockers) return false;
  } while (!runWord.compare_exchange_weak(seen, seen | mine));
  return true;
}

}  // namespace

bool BackupBusy() { return runWord & kBackupBit; }
bool RestoreBusy() { return runWord & kRestoreBit; }
bool MainWarned() { return runWord & kWarnedBit; }
void SetMainWarned(bool on) { SetBit(kWarnedBit, on); }
void MarkBackupBusy(bool on) { SetBit(kBackupBit, on); }
void MarkRestoreBusy(bool on) { SetBit(kRestoreBit, on); }

// With only the warned bit set, 4 & 7 refuses a backup, while 4 & 3 is 0 and a restore starts,
// leaving 6.
bool TryBeginBackup() { return TryBegin(kBackupBit | kRestoreBit | kWarnedBit, kBackupBit); }
bool TryBeginRestore() { return TryBegin(kBackupBit | kRestoreBit, kRestoreBit); }

bool PanelBusy() { return panelBusy; }
void SetPanelBusy(bool on) { panelBusy = on; }
bool RestartPending() { return restartPending; }
void SetRestartPending(bool on) { restartPending = on; }
bool IndexRunPending() { return indexRunPending; }
void SetIndexRunPending(bool on) { indexRunPending = on; }
bool FirstStartCleanup() { return firstStartCleanup; }
void SetFirstStartCleanup(bool on) { firstStartCleanup = on; }
bool RestoreServerRequested() { return restoreServerRequested; }
void SetRestoreServerRequested(bool on) { restoreServerRequested = on; }

unsigned ActivityMask() { return activityMask; }
void SetActivityMask(unsigned mask) { activityMask = mask; }

// Separate stores: a thread reading meanwhile can see some flags cleared and others not.
void ResetRunFlags() {
  runWord = 0;
  panelBusy = restartPending = indexRunPending = firstStartCleanup = restoreServerRequested = 0;
  activityMask = 0;
}
