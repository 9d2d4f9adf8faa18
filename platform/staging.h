// Where the fail-safe copy writes before it publishes, and how what a copy
// left behind is swept.
//
// A copy first goes to a temporary file on the destination's volume: in a
// small ".tvstage" directory beside the destination's directory, or beside
// the file where the directory has no parent. Both names begin with "." so
// no scan, listing or retention pattern ever picks them up.
//
// Several stations may back up into one target (a client's default target
// is the server's), so a temporary name carries the station's computer name,
// the process id and the second it was made in:
//   .<name>.<STATION>-<pid hex>-<seconds hex>.tvpart
// A sweep removes this station's own left-overs (never a file a live copy of
// this station is writing) and other stations' names only once they are more
// than a day old: a held handle alone does not keep a file on a share from
// another machine's delete.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

struct ProvenVersion {
  uint64_t size = 0;
  uint64_t fingerprint = 0;
};

struct StagingArea {
  std::set<std::string> stageDirs;   // ".tvstage" directories made or found by the run
  std::set<std::string> besideDirs;  // destination directories that took a temporary file beside the destination
  // Sources (lower-cased) that never stood still in this run: their copies
  // to the run's other targets fail at once instead of waiting again, so one
  // busy table holds up a run once, not once per target.
  std::set<std::string> restlessSources;
  // Versions of sources proven whole by content in this run (lower-cased
  // path): a later copy of the same source (another place, another target)
  // that holds exactly such a version needs no second read and no wait.
  std::map<std::string, ProvenVersion> provenVersions;
  // When set, the whole run's waits for a quiet moment together, in ms (0:
  // the program's budget per file). A run on the panel's own thread must
  // keep the panel answering.
  unsigned runWaitBudgetMs = 0;
  unsigned runWaitSpentMs = 0;
};

// The temporary name for a destination file, in its staging directory when
// it has one that fits, else beside it; false when no name fits the
// platform's limit.
bool TemporaryNameFor(const std::string& destination, std::string& temp);

// Makes the staging directory once per area; recreate makes it again after
// another run removed it. False when it cannot be made.
bool EnsureStageDir(StagingArea& staging, const std::string& stage, bool recreate);

// Where a copy to a destination writes before it publishes: asked once per
// copy. The temporary file goes into the destination's staging directory
// (made once per area), or beside the destination where that directory has
// no parent or cannot be made (no access there).
struct TemporaryPlace {
  std::string path;      // the temporary file
  std::string stageDir;  // its staging directory; "" when beside the destination
};
// ERROR_SUCCESS, or ERROR_FILENAME_EXCED_RANGE when no name fits.
DWORD PlaceTemporary(StagingArea& staging, const std::string& destination, TemporaryPlace& place);

// Marks a temporary file as being written by this process for as long as
// the object lives: no sweep of this process deletes it meanwhile.
struct InFlightCopy {
  explicit InFlightCopy(const std::string& temp);
  ~InFlightCopy();
  InFlightCopy(const InFlightCopy&) = delete;
  InFlightCopy& operator=(const InFlightCopy&) = delete;
  std::string path;
};

// Sweeps where the run staged and removes the staging directories left
// empty; the area is empty afterwards. swept, when given, receives every
// staging directory this looked at, so a later sweep can pass them over.
void ReleaseStaging(StagingArea& staging, std::set<std::string>* swept = nullptr);

// The same for the staging directory that copies into destinationDir use,
// whether or not this run used it: a crashed run's left-overs go with it.
// A directory in skip is passed over; a swept one is added to skip.
void SweepStagingFor(const std::string& destinationDir, std::set<std::string>* skip = nullptr);

// The name this station signs its temporary files with: the computer name,
// upper-cased, reduced to letters, digits, "-" and "_".
const std::string& StationName();
// Whether the process with that id runs on this station.
bool ProcessAlive(unsigned long pid);

// ---- Test seams ----------------------------------------------------------
// Whether a sweep by this process would delete the temporary file at path
// (its name, and for old names its age, decide).
bool SweepWouldRemove(const std::string& path);
