// The files of the WorkDir that the suite keeps open for writing all day:
// the day's event database, the month's log database (each named by the
// run's date) and the account tables of Info.
//
// The main program rewrites their pages in place through handles it holds
// from morning to night. Where the platform sets a file's last-write time
// only when such a handle closes, an unmoved time proves nothing about
// them, so their copies are proven by content; the others keep the cheaper
// proof by size and time.
#pragma once

#include <string>
#include <vector>

#include "backup/run_records.h"
#include "platform/safe_copy.h"

// How a copy of source (a path in the WorkDir) is proven whole.
CopyProof ProofFor(const BackupRun& run, const std::string& source);

// The day's or the month's live pair when source is one of its files: the
// ".db" and the ".mb" beside it, in that order, which are published
// together. Empty for any other file.
std::vector<std::string> LivePairOf(const BackupRun& run, const std::string& source);
