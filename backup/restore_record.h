// The record of a restore in progress, which lets the next start finish or
// undo a restore that was cut short.
//
// A restore replaces a table and its companion files one after the other; a
// restore killed in between leaves a ".db" of one version beside a ".mb" of
// another, and the main program then opens a broken table. So a restore
// first makes complete, flushed copies of everything it will put in place in
// WorkDir\.tvrestore, then writes this record there (flushed) naming each
// live file, its replacement and its safety copy, then replaces the live
// files, and removes the record after the last replace. Whoever finds the
// record later (the next start, a backup or restore run) completes the
// replaces when every replacement is still there and whole, and otherwise
// puts the safety copies back: the files are all of one version.
//
// It lives below the restore runs because a backup run must finish such a
// restore before it copies the live files. No scan, listing, catalogue,
// pruning or sweep of copy temporaries looks into WorkDir\.tvrestore.
//
// The record is read back from the WorkDir, which on a server is the
// suite's shared data directory that the client stations write into: it is
// acted on only when it is this station's, its writer no longer runs, every
// path in it lies where a restore works, and no live file it names has been
// written since the cut.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_look.h"
#include "platform/process_identity.h"

// One live file a restore replaces.
struct ReplacedFile {
  std::string live;    // the file in the WorkDir
  std::string replacement;  // its complete replacement, in WorkDir\.tvrestore
  std::string safety;  // the live file as saved before the restore; "" when there was none
  std::string source;  // where the replacement came from (for the log)
  FileLook made;        // the replacement's size and last-write time: what the live file is once replaced
};

struct RestoreRecord {
  std::string station;    // the station and process that wrote it
  unsigned long pid = 0;
  uint64_t created = 0;   // that process's creation time (file-time ticks); 0 in a record of an earlier release
  uint64_t stamped = 0;   // as read: the record file's last-write time (file-time ticks)
  std::vector<ReplacedFile> files;
};

// WorkDir\.tvrestore, where a restore makes its replacements and keeps its
// record.
std::string ReplacementDir(const std::string& workDir);
// The replacement's name for the index-th file of a restore.
std::string ReplacementPathFor(const std::string& workDir, size_t index, const std::string& live);

// Makes the replacements' directory and removes what a restore cut short before
// it wrote its record left there. False (with the cause) when it cannot be
// made, or when a record is still there (ERROR_ALREADY_EXISTS): a restore
// that was cut short must be resolved before another one makes replacements.
bool PrepareReplacementDir(const std::string& workDir, DWORD* code);
// Whether a record stands in the WorkDir, and why it holds back a new
// restore: lines for the operator (the first the headline), none when no
// record stands.
bool RestoreRecordStands(const std::string& workDir);
std::vector<std::string> WhyRestoreIsHeldBack(const std::string& workDir);
// Throws away the replacements (a restore that will not replace anything).
void DiscardReplacements(const std::string& workDir);

// Writes the record, flushed, before the first replace.
DWORD WriteRestoreRecord(const std::string& workDir, const RestoreRecord& record);

enum class RecordFound { kNone, kRead, kUnreadable };
RecordFound ReadRestoreRecord(const std::string& workDir, RestoreRecord& record);

// Replaces the live files with their replacements; when one cannot be
// replaced, puts back every file already replaced. Each replace is logged in
// "restore.log" ("Copy <source>", "to <live>") and, with showProgress, shown
// as two lines in the archive's list. The record is removed when the files
// are of one version again; it stays when even the putting back failed.
// True when every file was replaced. failure receives the cause and the
// file of the first failed replace.
struct ReplaceFailure {
  DWORD code = ERROR_SUCCESS;
  std::string path;
};
bool ReplaceLiveFiles(const std::string& workDir, const RestoreRecord& record, bool showProgress,
                      ReplaceFailure* failure);

// At the start of the program and of every backup or restore run: finds the
// record of a restore of this station that was cut short, finishes or undoes
// it, and tells the operator in one box (caption "TAVRO Start - Restore")
// and in "restore.log". A record of another station, or of a copy of this
// program still running (the same process id and creation time), is left to
// its owner. A record that cannot be read, that names a path outside the
// places a restore works in, or whose live files have been written since
// the cut, is kept and never acted on; each is told once per run of the
// program.
void FinishCutShortRestore(const std::string& workDir);

// ---- Test seams ----------------------------------------------------------
// Whether the writer of record may still be at work on it, given what has
// the recorded process id now and when the system last started.
bool RecordWriterMayRun(const RestoreRecord& record, const ProcessLook& look, uint64_t systemStarted);
