// Deletions that report their failures, as housekeeping and pruning make them.
#pragma once

#include <windows.h>

// Deletes one file; a failure other than a missing file is reported under
// "Delete File" with the path.
void DeleteWithReport(const char* path);

// Deletes one file without a report: 0 on success, else the failure's code.
DWORD DeleteQuietly(const char* path);
// Reports the failed deletion of path (code as DeleteQuietly returned it).
void ReportDeletion(DWORD code, const char* path);
