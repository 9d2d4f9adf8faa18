// Backups of the account database (the Info directory): latest, dated and
// snapshot copies of two fixed file lists.
#pragma once

constexpr int kFullInfoCount = 16;
constexpr int kStatusInfoCount = 8;
extern const char* const FullInfoFiles[kFullInfoCount];
extern const char* const StatusInfoFiles[kStatusInfoCount];

enum InfoPhase { kDatedPhase = 0, kSnapshotPhase = 1 };

void BackupInfo();
int BackupInfoSets(bool alert);
void BackupFullInfoFiles(bool alert, int phase);
void BackupStatusInfoFiles(bool alert, int phase);
void BackupInfoFile(bool alert, const char* name, int phase, bool marksFullSet);
