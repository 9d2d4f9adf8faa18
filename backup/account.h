// Backups of the account database (the Info directory): latest, dated and
// snapshot copies of two fixed file lists.
#pragma once

#include "backup/run_records.h"

constexpr int kFullInfoCount = 16;
constexpr int kStatusInfoCount = 8;
extern const char* const FullInfoFiles[kFullInfoCount];
extern const char* const StatusInfoFiles[kStatusInfoCount];

enum InfoPhase { kDatedPhase = 0, kSnapshotPhase = 1 };

void BackupInfo(BackupRun& run);
int BackupInfoSets(BackupRun& run, bool alert);
void BackupFullInfoFiles(BackupRun& run, bool alert, InfoPhase phase);
void BackupStatusInfoFiles(BackupRun& run, bool alert, InfoPhase phase);
void BackupInfoFile(BackupRun& run, bool alert, const char* name, InfoPhase phase, bool marksFullSet);
