// Backups of the account database (the Info directory): latest, dated and
// snapshot copies of two fixed file lists.
#pragma once

#include <string>
#include <vector>

#include "backup/run_records.h"

constexpr int kFullInfoCount = 16;
constexpr int kStatusInfoCount = 8;
extern const char* const FullInfoFiles[kFullInfoCount];
extern const char* const StatusInfoFiles[kStatusInfoCount];

// Where a pass over a file list copies: the dated phase into ROOT\Info and
// the day's directory below it, the snapshot phase into the snapshot
// directory it names.
struct InfoPhase {
  bool snapshot = false;
  std::string snapshotDir;  // ROOT\Info\LAST\STEM, in the snapshot phase
};
inline const InfoPhase kDatedPhase{};
inline InfoPhase SnapshotPhase(const std::string& snapshotDir) { return InfoPhase{true, snapshotDir}; }

void BackupInfo(BackupRun& run);
int BackupInfoSets(BackupRun& run, bool alert);
void BackupFullInfoFiles(BackupRun& run, bool alert, const InfoPhase& phase);
void BackupStatusInfoFiles(BackupRun& run, bool alert, const InfoPhase& phase);
// One group of files of a list that share a stem (a table, its index and
// memo), copied together into the phase's places.
void BackupInfoGroup(BackupRun& run, bool alert, const std::vector<std::string>& names, const InfoPhase& phase,
                     bool marksFullSet);
