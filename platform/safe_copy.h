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

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_look.h"
#include "platform/staging.h"

// How a copy is proven to hold one version of its source.
//
// On Windows a write through an open handle is noted by the file system and
// the last-write time is set only when that handle closes (or at a size
// change); writes through a mapping alike, and FAT keeps times in steps of
// two seconds. So size and time are evidence of a change, never of
// stillness. The tables the suite keeps open all day are proven by content.
enum class CopyProof {
  kByTime,     // size and last-write time the same before and after the copy
  kByContent,  // that too, and the copy equals a second read of the source made after it
};

// Copies source over destination keeping the source's last-write time.
// Returns ERROR_SUCCESS, or the cause of the failure with the destination
// left as it was.
DWORD SafeCopyFile(StagingArea& staging, const char* source, const char* destination,
                   CopyProof proof = CopyProof::kByTime);

// The same for a caller that has just read the destination's attributes
// (INVALID_FILE_ATTRIBUTES: it does not exist), which spares a look-up.
DWORD SafeCopyFileOver(StagingArea& staging, const char* source, const char* destination,
                       DWORD destinationAttributes, CopyProof proof = CopyProof::kByTime);

// Files that belong together (a table and its memo, a table and its index)
// are published together, from one moment: each member is copied, then every
// member is proven unchanged from the first member's copy to the last
// member's proof, and only then are they flushed and renamed, in order. A
// set that changed meanwhile is copied again at a quiet moment.
struct SetMember {
  std::string source;
  std::string destination;
  std::optional<FileLook> destinationLook;  // the destination as the caller found it; none: the copy looks
  // A copy of the same source published earlier as part of the same set (so
  // proven whole with it): a copy byte for byte equal to it is that version
  // and needs no second read. "" for none.
  std::string provenCopy;
};

// What stands under the set's names when the copy begins.
enum class OnExisting {
  kReplace,  // the previous copies are replaced
  // The first whole set under these names stands: stations that share a
  // target and a second (a snapshot stem) take the same version of the same
  // files, and replacing it file by file could mix two of them.
  kKeep,
};

struct SetResult {
  DWORD code = ERROR_SUCCESS;
  size_t member = 0;            // the member the failure concerns
  bool sourceRestless = false;  // the source never stood still: the operator is to look at the source
  bool kept = false;            // kKeep found the set there and left it
  std::string missing;          // a source that was not there: left out, the rest published
  DWORD missingCode = ERROR_SUCCESS;
};
SetResult SafeCopySet(StagingArea& staging, const std::vector<SetMember>& members, CopyProof proof,
                      OnExisting existing = OnExisting::kReplace);

// The two halves of a copy for a caller that puts several files in place
// together (a restore replaces a table and its companions): MakeReplacement
// makes a complete, checked and flushed copy of source under temp and leaves
// it there; PutReplacement replaces destination with it in one step.
// made: the copy as made, with the source's last-write time, which it carries.
DWORD MakeReplacement(const char* source, const char* temp, FileLook* made,
                      CopyProof proof = CopyProof::kByTime);
DWORD PutReplacement(const char* temp, const char* destination);

// Copies under way together: within a scan, several independent copies go
// copy, proof, flush and rename at once on workers, and the scan's own
// thread reports each in the scan's order, so the operator sees exactly what
// one copy after another would show. On a share each
// call is a round trip and a flush waits for the server's disk; side by side
// their waits overlap.
struct CopyInFlight;
struct CopyPipeline {
  explicit CopyPipeline(size_t width);
  ~CopyPipeline();
  CopyPipeline(const CopyPipeline&) = delete;
  CopyPipeline& operator=(const CopyPipeline&) = delete;
  size_t width;  // workers at most
  std::vector<std::thread> workers;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::unique_ptr<CopyInFlight>> queue;  // in the scan's order
  size_t nextToMake = 0;                            // the first of queue no worker took yet
  bool stopping = false;
};
// Copies under way at once in a scan, and how far ahead of its oldest
// unfinished copy a scan may start new ones (each holds one open file). On
// a share every call waits for a round trip and a flush for the server's
// disk, so twice as many copies keep those waits overlapped; on a local disk
// more workers gained nothing (bench/README.md).
struct CopyWidth {
  size_t workers;
  size_t ahead;
};
inline constexpr CopyWidth kLocalCopyWidth{4, 8};
inline constexpr CopyWidth kShareCopyWidth{8, 16};
// The width for copies into destinationDir: a share's where it lies on a
// network drive or a UNC path, asked once per volume.
CopyWidth CopyWidthFor(const std::string& destinationDir);
// Starts a copy of one file over its destination (like SafeCopyFileOver).
void StartCopy(CopyPipeline& pipeline, StagingArea& staging, const SetMember& member, CopyProof proof);
size_t CopiesUnderWay(const CopyPipeline& pipeline);
// Waits for the oldest copy under way (made, flushed and renamed over its
// destination by then) and gives its result and what it was.
SetResult FinishOldestCopy(CopyPipeline& pipeline, StagingArea& staging, SetMember* member);
// Ends the workers; copies not yet renamed are thrown away.
void StopCopies(CopyPipeline& pipeline);

// The limits of the wait for a quiet moment; documented in the README.
inline constexpr int kCopyAttempts = 4;             // copies of one file at most
inline constexpr unsigned kQuietWaitBudgetMs = 8000;  // waiting per file at most
inline constexpr unsigned kQuietMs = 250;           // unchanged this long is a quiet moment
inline constexpr unsigned kClockStepMs = 50;        // longer than a file system's time stamp step
// A copy proven by content is compared with the source no sooner than this
// after it began: many times the pause a writer leaves between two pages of
// one transaction, so the two reads cannot both fall into one such pause.
inline constexpr unsigned kContentSettleMs = 100;
// A replace that meets another station's open handle on the copy it
// replaces (a share refuses the rename then) is tried again this often.
inline constexpr int kReplaceAttempts = 10;
inline constexpr unsigned kReplaceRetryMs = 50;

// ---- Test seams ----------------------------------------------------------
// The temporary name a copy to destination made now would use.
bool SafeCopyTempName(const char* destination, char* out, unsigned outSize);
// Copies into a temporary file made by this process so far.
unsigned long SafeCopyAttempts();
// The rules a bench can switch off one at a time to measure what each costs.
struct CopyRules {
  bool wholeVersion = true;  // compare the source before and after, wait for quiet
  bool flushBeforeRename = true;
  bool copiesTogether = true;  // a scan's plain copies under way at once (CopyPipeline)
};
// Whether a scan keeps several copies under way at once.
bool CopiesTogether();
void SetCopyRules(const CopyRules& rules);
// A shorter wait budget for tests of a source that never stands still.
void SetQuietWaitBudget(unsigned milliseconds);
// Makes every source's times count as untrusted (as on a FAT volume), so
// every copy is proven by content.
void SetTimesUntrusted(bool untrusted);
// Second reads of sources made by this process so far.
unsigned long SafeCopyContentProofs();
