// A file copy that never destroys the previous good copy.
//
// The platform's copy opens the destination with truncation first; a copy
// cut short (disk full, share lost, process killed) would leave a broken file
// carrying the source's last-write time, which every later "newer" test would
// skip. So the copy goes to a temporary file on the destination's volume and
// then replaces the destination in one step. The temporary file sits in a
// small ".tvstage" directory beside the destination's directory, or beside
// the file as ".<name>.tvpart" where the directory has no parent (or the
// staging directory cannot be used). Both names begin with "." so no scan,
// listing or retention pattern ever picks them up.
//
// A run copies through one StagingArea and releases it at its end: every
// temporary file found where the run staged (its own of a failed copy, or a
// crashed run's) is deleted, and a staging directory left empty goes.
#pragma once

#include <windows.h>

#include <set>
#include <string>

struct StagingArea {
  std::set<std::string> stageDirs;   // ".tvstage" directories made or found by the run
  std::set<std::string> besideDirs;  // destination directories that took a temporary file beside the destination
};

// Copies source over destination keeping the source's last-write time.
// Returns ERROR_SUCCESS, or the cause of the failure with the destination
// left as it was.
DWORD SafeCopyFile(StagingArea& staging, const char* source, const char* destination);

// The same for a caller that has just read the destination's attributes
// (INVALID_FILE_ATTRIBUTES: it does not exist), which spares a look-up.
DWORD SafeCopyFileOver(StagingArea& staging, const char* source, const char* destination,
                       DWORD destinationAttributes);

// Deletes the temporary files where the run staged (but those another copy
// of this process is making right now) and removes the staging directories
// left empty; the area is empty afterwards.
void ReleaseStaging(StagingArea& staging);

// The same for the staging directory that copies into destinationDir use,
// whether or not this run used it: a crashed run's left-overs go with it.
void SweepStagingFor(const std::string& destinationDir);

// ---- Test seams ----------------------------------------------------------
// The temporary name SafeCopyFile uses for a destination.
bool SafeCopyTempName(const char* destination, char* out, unsigned outSize);
