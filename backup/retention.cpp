// Placeholder until retention lands.
#include "backup/retention.h"
void PruneLastSnapshots(int) {}
void PruneInfoBackups() {}
void EmptyAndRemoveDirectory(const char*) {}
void RunFirstStartCleanup() {}
