// A file copy that never destroys the previous good copy and never
// publishes a copy that mixes two versions of its source.
//
// The platform's copy opens the destination with truncation first; a copy
// cut short (disk full, share lost, process killed) would leave a broken file
// carrying the source's last-write time, which every later "newer" test would
// skip. So the copy goes to a temporary file on the destination's volume
// (platform/staging.h) and then replaces the destination in one step.
//
// The suite writes its databases while backups run. A copy is published only
// when the source stood still while it was read: its size and last-write
// time as the copy began equal those after its last byte, and its last-write
// time is old enough that a write during the copy could not have left it
// unchanged (file systems stamp writes with a clock that ticks in steps).
// Otherwise the copy is thrown away and made again at a quiet moment, a
// bounded number of times; a source that never stood still is reported as
// in use by another program (32), and the previous copy stays.
//
// Data before names: the temporary file reaches the disk before the rename
// that publishes it, so a power cut cannot leave the final name on data that
// was never written, with the previous copy gone.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/staging.h"

// Copies source over destination keeping the source's last-write time.
// Returns ERROR_SUCCESS, or the cause of the failure with the destination
// left as it was.
DWORD SafeCopyFile(StagingArea& staging, const char* source, const char* destination);

// The same for a caller that has just read the destination's attributes
// (INVALID_FILE_ATTRIBUTES: it does not exist), which spares a look-up.
DWORD SafeCopyFileOver(StagingArea& staging, const char* source, const char* destination,
                       DWORD destinationAttributes);

// The two halves of a copy for a caller that publishes several files
// together (a restore replaces a table and its companions): StageCopy makes
// a complete, checked and flushed copy of source under temp and leaves it
// there; PublishStaged replaces destination with it in one step.
struct StagedFile {
  uint64_t size = 0;
  FILETIME written{};  // the source's last-write time, which the copy carries
};
DWORD StageCopy(const char* source, const char* temp, StagedFile* staged);
DWORD PublishStaged(const char* temp, const char* destination);

// The limits of the wait for a quiet moment; documented in the README.
inline constexpr int kCopyAttempts = 4;             // copies of one file at most
inline constexpr unsigned kQuietWaitBudgetMs = 8000;  // waiting per file at most
inline constexpr unsigned kQuietMs = 250;           // unchanged this long is a quiet moment
inline constexpr unsigned kClockStepMs = 50;        // longer than a file system's time stamp step

// ---- Test seams ----------------------------------------------------------
// The temporary name a copy to destination made now would use.
bool SafeCopyTempName(const char* destination, char* out, unsigned outSize);
// Copies into a temporary file made by this process so far.
unsigned long SafeCopyAttempts();
// The rules a bench can switch off one at a time to measure what each costs.
struct CopyRules {
  bool wholeVersion = true;  // compare the source before and after, wait for quiet
  bool flushBeforeRename = true;
};
void SetCopyRules(const CopyRules& rules);
// A shorter wait budget for tests of a source that never stands still.
void SetQuietWaitBudget(unsigned milliseconds);
