// Retention: pruning of snapshots and dated account copies, and the one-time
// cleanup after the first-start period.
#pragma once

#include "backup/run_records.h"

// The two kinds of database snapshots.
enum SnapshotKind { kEventSnapshots = 0, kLogSnapshots = 1 };  // Data\LAST, Data\Log\LAST

void PruneLastSnapshots(BackupRun& run, SnapshotKind kind);
void PruneInfoBackups(BackupRun& run);
void EmptyAndRemoveDirectory(const char* directory);
void RunFirstStartCleanup(const BackupRun& run);
