// The copy primitives of a backup run and the records a run works on.
//
// BackupRunThread builds one BackupRun and hands it by reference to every
// step, primitive and pruning procedure: a reader of a step sees in its
// arguments all it depends on. A step fills the job's fields it relies on,
// then calls a primitive.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/settings.h"
#include "platform/safe_copy.h"

// A destination directory as one listing found it: each name, lower-cased,
// with the attributes and last-write time of its entry.
struct ListedEntry {
  DWORD attributes;
  FILETIME written;
};
using DirectoryListing = std::unordered_map<std::string, ListedEntry>;

// Every entry of dir, read with one search, by lower-cased name; false with
// the cause when dir cannot be listed (ERROR_DIRECTORY: a file stands there).
bool ListDirectory(const std::string& dir, DirectoryListing& listing, DWORD* code);
// The same without the cause: an empty listing when dir cannot be listed.
DirectoryListing ListDirectory(const std::string& dir);
// The listing's entry for name in any letter case; null when it holds none.
const ListedEntry* FindListed(const DirectoryListing& listing, const char* name);

struct CopyJob {
  std::string StepLabel;   // e.g. "[0] Data"
  std::string SourceDir;   // ends with a backslash
  std::string Pattern;     // e.g. "*.db"
  std::string DestDir;     // no trailing backslash
  std::string SourceFile;  // during a scan first the search path
  std::string DestFile;
  bool CopyShown = false;  // a copy was attempted since last cleared
  WIN32_FIND_DATAA Scan{}; // the scan entry in hand
  // The copy the "newer" test looked at last and its attributes, so the copy
  // that follows need not look the name up again (each look-up of a name that
  // does not exist yet reads the whole directory under Wine).
  std::string LookedAtPath;
  DWORD LookedAtAttributes = INVALID_FILE_ATTRIBUTES;
  // DestDir as listed once when the scan in hand began: it answers every
  // "is the copy older?" and "does the name exist?" of the scan.
  DirectoryListing DestListing;
};

struct RunContext {
  int CurrentTarget = 0;
  uint32_t RunTime = 0;    // seconds value of the run's start
  SYSTEMTIME RunDate{};    // local date and time of the run's start
  int StepResult = 1;
  std::string RunMessage;  // latest caption or log text, at most 1003 chars
  StagingArea Staging;     // where the run's copies staged, swept at its end
};

// One backup run.
struct BackupRun {
  // Taken once, when the run loads its settings: a reload during the run
  // changes nothing under its steps; the next run sees it.
  std::shared_ptr<const Settings> settings;
  RunContext context;
  CopyJob job;
  bool fullSetCopied = false;  // the account step copied a file of the full set
  IniStamp iniSeen;            // the ini as the run last saw it, for its own writes
};

// A run on the settings given (a test's or the published ones).
BackupRun MakeBackupRun(std::shared_ptr<const Settings> settings);

// The target's directory (ROOT) of CurrentTarget; "" for an unused slot.
const std::string& CurrentRoot(const BackupRun& run);

int CopyNow(BackupRun& run, bool alert);                 // 1 copied, 0 failed
int CopyIfNewer(BackupRun& run, bool alert);             // 1 up to date or copied, 0 failed
int CopyMatching(BackupRun& run, bool alert);            // 1 all matching up to date or copied
int CheckAndCopy(BackupRun& run, bool alert, bool copy); // 0 fail / copy needed, 1 up to date, 2 copied
int CreateParentDirs(BackupRun& run);                    // always 1

int CopyTables(BackupRun& run, bool alert);  // "*.db" then "*.mb"
int CopyDb(BackupRun& run, bool alert);      // "*.db"
int CopyDbQuiet(BackupRun& run);             // "*.db", no alert
int CopyTextQuiet(BackupRun& run);           // "*.txt", no alert
int CopyIni(BackupRun& run, bool alert);     // "*.ini"
int CopyAll(BackupRun& run, bool alert);     // "*.*"

// Item 106 of the panel during a run.
void ShowStepText(const char* text);

// Makes the caption of a failed operation from its code, keeps it as the
// run's latest message and, when alert is set, reports it with its path.
void ReportFailure(BackupRun& run, bool alert, const char* description, DWORD code, const std::string& path);
