// LAST snapshots of the day's event database and the month's log database.
#pragma once

#include "backup/run_records.h"

void BackupLastData(BackupRun& run);
void BackupLastLog(BackupRun& run);
