// The catalogue of a target's snapshots for the archive dialog's lists.
//
// Entry texts are the hand-over format of a restore: "<stem>.db  -  <time>"
// in the database lists, "<stem>  -  <time>[ (full)]" in the Info list; the
// dialog cuts the text at its first blank.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/snapshot_stem.h"

enum SnapshotList { kDailyList = 0, kLogList = 1, kInfoList = 2 };

// "%04d.%02d.%02d - %02d:%02d:%02d" of the stem's leading digits as a seconds value.
std::string FormatSnapshotTime(const char* stem);

// The entries of one list for a target directory, newest first, as the
// dialog shows them. bound is LastDailyBackupNo (0 or less: no entries).
std::vector<std::string> ListSnapshots(const std::string& targetDir, int list, int bound);

// "[%d] - %s" for each configured slot, ascending.
std::vector<std::string> TargetEntries();

// The local date and time that a stem's value stands for.
SYSTEMTIME SnapshotLocalTime(const char* stem);
