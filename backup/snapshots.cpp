// Placeholder until the snapshot steps land.
#include "backup/snapshots.h"
std::string SnapshotStem() { return std::string(); }
void BackupLastData() {}
void BackupLastLog() {}
