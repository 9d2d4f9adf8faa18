// The copy primitives of a backup run: scans, the "newer" test and the
// copies themselves, each working on the run's CopyJob.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "backup/run_records.h"
#include "platform/safe_copy.h"

int CopyNow(BackupRun& run, bool alert);                 // 1 copied, 0 failed
int CopyIfNewer(BackupRun& run, bool alert);             // 1 up to date or copied, 0 failed
int CopyMatching(BackupRun& run, bool alert);            // 1 all matching up to date or copied
int CheckAndCopy(BackupRun& run, bool alert, bool copy); // 0 fail / copy needed, 1 up to date, 2 copied
int CreateParentDirs(BackupRun& run);                    // always 1

// The check half of CheckAndCopy: whether SourceFile is newer than DestFile
// (kFailed: the source could not be opened, reported by the alert rule).
// What it found of the copy is left in the job's destLook.
enum class CopyCheck { kFailed, kNewer, kUpToDate };
CopyCheck CheckCopy(BackupRun& run, bool alert);

int CopyTables(BackupRun& run, bool alert);  // "*.db" then "*.mb"
int CopyDb(BackupRun& run, bool alert);      // "*.db"
int CopyDbQuiet(BackupRun& run);             // "*.db", no alert
int CopyTextQuiet(BackupRun& run);           // "*.txt", no alert
int CopyIni(BackupRun& run, bool alert);     // "*.ini"
int CopyAll(BackupRun& run, bool alert);     // "*.*"

// Copies files that belong together as one moment (platform/safe_copy.h),
// showing the step's copy text; 1 copied (or, with kKeep, a set of the same
// moment found standing), 0 failed, reported by the step's rules. A member
// whose source is not there is left out and, with missingFails, reported
// after the rest was published.
int CopySetNow(BackupRun& run, bool alert, const std::vector<SetMember>& members, OnExisting existing,
               bool missingFails);

// Item 106 of the panel during a run.
void ShowStepText(const char* text);

// Makes the caption of a failed operation from its code, keeps it as the
// run's latest message and, when alert is set, reports it with its path.
void ReportFailure(BackupRun& run, bool alert, const char* description, DWORD code, const std::string& path);
