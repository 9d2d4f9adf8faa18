// Retention: pruning of snapshots and dated account copies, and the one-time
// cleanup after the first-start period.
#pragma once

void PruneLastSnapshots(int kind);  // 0 Data\LAST, 1 Data\Log\LAST
void PruneInfoBackups();
void EmptyAndRemoveDirectory(const char* directory);
void RunFirstStartCleanup();
