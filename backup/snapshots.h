// LAST snapshots of the day's event database and the month's log database.
#pragma once

#include <string>

// The decimal RunTime that names every snapshot of a run ("%lu").
std::string SnapshotStem();

void BackupLastData();
void BackupLastLog();
