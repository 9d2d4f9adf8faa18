// A whole installation for fault and soak scenarios: ProgramDir with its ini
// files and logs, a WorkDir holding a file in every category, backup targets,
// the clock pinned and moved on by the scenario, the outlets recorded.
//
// Every byte string written into the WorkDir is remembered, so the checks can
// tell a complete copy from a partial one: a file under a name that scans,
// listings or pruning pick up must hold exactly some version that was once
// written. The checks add to the scenario's figures, which the table at the
// end of the executable prints.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

// One row of the closing table; rows with the same scenario add up. torn
// counts the copies under picked-up names that are no version written whole
// (pages of two generations of a live table, or bytes never written as
// they stand); left the temporary copies and staging directories found
// after the scenario's last run.
void Tally(const std::string& scenario, int faults, int runs, int checked, int lost, int torn, int left);
void PrintTally();
// Temporary copies (".tvpart") and staging directories (".tvstage") below dir.
int CountLeftOvers(const std::string& dir);

// A file's bytes and last-write time, as a copy must repeat them.
struct FileState {
  std::string bytes;
  uint64_t time = 0;
  bool operator==(const FileState&) const = default;
};
FileState StateOf(const std::string& path);
// Every file below dir (recursive), relative path -> state.
std::map<std::string, FileState> TreeState(const std::string& dir);

struct ReliabilityTest : ::testing::Test {
  TempDir dir;
  OutletRecorder outlets;
  std::string program;  // ProgramDir: ini files and logs
  std::string work;     // WorkDir
  std::vector<std::string> targets;  // slot 0, 1, ...
  SYSTEMTIME now{};
  std::mt19937 random{1405948800};

  // The scenario's figures for the table.
  std::string scenario;
  int faults = 0;
  int runs = 0;
  int checked = 0;
  int lost = 0;
  int torn = 0;

  void SetUp() override;
  void TearDown() override;

  std::string Ini() const;
  std::string BackupLog() const;
  int LogLines(const std::string& text) const;  // backup.log lines containing text
  int Boxes(const std::string& text) const;     // boxes whose text or caption contains text

  // Writes the ini a run loads: WorkDir, the targets, no free-space test.
  void Configure(int lastDailyBackupNo = 60);
  void SetSystem5(const char* key, const std::string& value);

  // The pinned local time; the panel's clock values follow it.
  void SetNow(const SYSTEMTIME& when);
  // The stem a run started now takes (the panel clock's seconds value).
  std::string RunStem() const;
  void AdvanceMinutes(int minutes);

  // Writes a WorkDir file (relative path) with new bytes and a last-write time
  // later than any before; the bytes are remembered as a known version.
  void Put(const std::string& relative, const std::string& bytes);
  void Put(const std::string& relative) { Put(relative, Fresh(relative, 200)); }
  std::string Fresh(const std::string& tag, size_t size);
  // The live day's and month's databases for the pinned date.
  std::string DayDb(const char* extension = "db") const;
  std::string MonthDb(const char* extension = "db") const;
  // A file in every category, the day's and month's pairs, the 24 account files.
  void FillWorkDir();
  // New bytes into every file a run backs up, so every step has work to do.
  void ChangeEverything();

  // One backup run on this thread, the way the worker runs it.
  void Backup();

  // Every WorkDir file that the run backs up has a copy in the target with
  // the same bytes and last-write time (Info also in the day's directory),
  // and nothing below the target under a picked-up name holds bytes that were
  // never written whole. Adds to checked, lost and torn; returns the lost
  // and torn files.
  int ExpectMirror(const std::string& target);
  // The same for every target.
  int ExpectAllMirrored();
  // Files of before that must still be there unchanged (earlier good copies).
  int ExpectKept(const std::string& base, const std::map<std::string, FileState>& before);
  // Every file below dir holds a known version (no partial file under a
  // name that is picked up; names beginning with "." are the safe copy's):
  // a page-stamped file one whole generation, any other bytes that were
  // written whole. Adds to checked and torn; returns the torn count.
  int ExpectNoPartials(const std::string& dir);

  bool Known(const std::string& bytes) const { return known.count(std::hash<std::string>{}(bytes)) != 0; }
  void Remember(const std::string& bytes) { known.insert(std::hash<std::string>{}(bytes)); }

 private:
  std::set<size_t> known;
  uint64_t fileClock = 0;
};

// The WorkDir files a run copies, relative to the WorkDir, found with the
// category patterns; paired with the relative destination below a target.
struct MirroredFile {
  std::string source;
  std::string copy;
};
std::vector<MirroredFile> MirroredFiles(const std::string& work, const SYSTEMTIME& runDate);

// Intercepts one outlet call: the progress text. The hook sees every text
// before the recorder does.
struct ProgressHook {
  explicit ProgressHook(std::function<void(const std::string&)> hook);
  ~ProgressHook();
};
