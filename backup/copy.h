// The copy primitives of a backup run and the run context they work on.
//
// One CopyJob and one RunContext exist for the process; only the backup
// worker uses them (at most one run is active). A step fills the fields it
// relies on, then calls a primitive.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/safe_copy.h"

struct CopyJob {
  std::string StepLabel;   // e.g. "[0] Data"
  std::string SourceDir;   // ends with a backslash
  std::string Pattern;     // e.g. "*.db"
  std::string DestDir;     // no trailing backslash
  std::string SourceFile;  // during a scan first the search path
  std::string DestFile;
  bool CopyShown = false;  // a copy was attempted since last cleared
  WIN32_FIND_DATAA Scan{}; // the scan entry in hand
};

struct RunContext {
  int CurrentTarget = 0;
  uint32_t RunTime = 0;    // seconds value of the run's start
  SYSTEMTIME RunDate{};    // local date and time of the run's start
  int StepResult = 1;
  std::string RunMessage;  // latest caption or log text, at most 1003 chars
  StagingArea Staging;     // where the run's copies staged, swept at its end
};

CopyJob& TheCopyJob();
RunContext& TheRun();

// The target's directory (ROOT) of CurrentTarget from the current Settings.
std::string CurrentRoot();

int CopyNow(bool alert);                 // 1 copied, 0 failed
int CopyIfNewer(bool alert);             // 1 up to date or copied, 0 failed
int CopyMatching(bool alert);            // 1 all matching up to date or copied
int CheckAndCopy(bool alert, bool copy); // 0 fail / copy needed, 1 up to date, 2 copied
int CreateParentDirs();                  // always 1

int CopyTables(bool alert);  // "*.db" then "*.mb"
int CopyDb(bool alert);      // "*.db"
int CopyDbQuiet();           // "*.db", no alert
int CopyTextQuiet();         // "*.txt", no alert
int CopyIni(bool alert);     // "*.ini"
int CopyAll(bool alert);     // "*.*"

// Item 106 of the panel during a run.
void ShowStepText(const char* text);
