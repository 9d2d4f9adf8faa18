// Power-cut scenarios with the real program: an installation on the
// power-cut drive (scripts/powercut.sh mounts tests/powercut/powercutfs.c
// and names the drive in TV_POWERCUT_DRIVE), the program driven as an
// operator drives it, and the power cut at a seeded moment of its work.
//
// A cut is the program killed (TerminateProcess) and at once "cut" written to
// the drive's control file: every write not flushed is gone, names and
// metadata stay. Every version of every file the scenario writes is
// remembered by its hash, so the checks tell a whole version from a copy
// whose data never reached the disk.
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

#include "tests/harness/harness.h"
#include "tests/support/test_support.h"

// ---- The drive ----
// The power-cut drive ("P:") or "" with the reason in why.
std::string PowerCutDrive(std::string* why);
// The control file's counters ("cuts", "flushes", "writes", "renames" ...).
std::map<std::string, uint64_t> PowerCutCounters(const std::string& drive);
// Writes a command ("cut", "sync") to the control file.
bool PowerCutCommand(const std::string& drive, const char* command);

// The account database's files, the full set, then the status tables.
extern const char* const kPowerCutInfoFiles[24];
// Today's date in a format of year, month and day ("%04d%02d%02d").
std::string TodayText(const char* format);
// An operator's click on an enabled button or check box of another
// process's dialog, sent (returns once handled) or posted (for commands that
// open boxes of their own).
bool ClickItem(HWND dialog, int id);
bool PostClickItem(HWND dialog, int id);

// One row of the closing table; rows with the same scenario add up.
void PowerCutTally(const std::string& scenario, int cuts, int runs, int checked, int lost);
void PrintPowerCutTally();

// A file's bytes and last-write time.
struct Version {
  std::string bytes;
  uint64_t time = 0;
  bool exists = false;
};
Version VersionOf(const std::string& path);
// Every file below dir (recursive, names beginning with "." left out: the
// safe copy's temporary names, which nothing picks up), relative path -> version.
std::map<std::string, Version> TreeVersions(const std::string& dir);

struct PowerCutTest : ::testing::Test {
  std::string drive;  // "P:"
  std::string root;   // this test's directory on the drive
  Installation inst;
  std::string work;                  // WorkDir (as the program keeps it: lower-cased)
  std::vector<std::string> targets;  // backup targets
  Process tvstart;
  unsigned seed = 0;
  std::mt19937 random;
  int cutsWanted = 0;  // TV_POWERCUT_CUTS, or the short set's count

  // The scenario's figures.
  std::string scenario;
  int cuts = 0, runs = 0, checked = 0, lost = 0;
  std::vector<std::string> boxes;  // "caption / text" of every box answered

  void SetUp() override;
  void TearDown() override;

  // ---- Files the scenario writes (remembered as known versions) ----
  // bytes: "<tag>|g<generation>|" and random letters up to size.
  std::string Content(const std::string& tag, int generation, size_t size);
  void Put(const std::string& path, const std::string& bytes);
  // Every file below dir as it stands is a whole version (the layout's samples).
  void RememberTree(const std::string& dir);
  bool Known(const std::string& bytes) const;
  static int GenerationOf(const std::string& bytes);  // -1: none
  // The system's write-back: every file's data on the disk, as after a
  // quiet while (the drive's "sync"); the ini files are saved as they stand.
  void WriteBack();

  // ---- The program ----
  // Lays out the installation below root\name with WorkDir root\name and
  // the default target; every ini value set goes through SetIni so that it
  // can be checked after a cut.
  void Install(const std::string& name);
  void SetIni(const std::string& file, const char* section, const char* key, const std::string& value);
  // Starts tvstart; answers a "TAVRO Start - Restore" box shown at the start.
  bool Start();
  HWND OpenArchive();
  void AnswerBoxes();
  // Kills the program and cuts the power at once.
  void Cut();
  // Polls the drive until the program has made `ops` writes and renames
  // since `base`, or until `done` holds. True when the count was reached.
  bool WaitForOps(uint64_t base, uint64_t ops, const std::function<bool()>& done, DWORD boundMs);
  uint64_t Ops();
  // Ops counts the program's renames alone: a restore's replaces are
  // renames, few beside its copies' writes, and a cut among them is the one
  // the next start has to finish or undo.
  bool renamesOnly = false;
  int restoreBoxes = 0;  // "TAVRO Start - Restore" boxes answered at a start
  // The program rewrites its ini files through the profile functions,
  // without a flush, so a cut can take a whole ini away. The ini files are
  // kept as they stood before each operation (SaveSettings, after the
  // write-back); after a cut, one that lost any of its keys is counted and
  // put back, so the scenario goes on with the installation's settings.
  // That is reported, not counted as a lost copy.
  void SaveSettings();
  int CheckSettingsAfterCut();
  int settingsLost = 0;

  // ---- Checks (add to checked; a file found lost goes into losses) ----
  // Every file below dir is a known whole version.
  int ExpectWhole(const std::string& dir, const char* what);
  // Every file of before is still there as a known whole version.
  int ExpectKept(const std::string& dir, const std::map<std::string, Version>& before, const char* what);
  // The program's log in its ProgramDir ("restore.log", "backup.log").
  std::string LogPath(const char* name) const { return inst.programs + "\\" + name; }
  // A log after a cut: what stood in it before (written back) is still
  // there, and what follows is whole entries only (no zero bytes, no line
  // cut short); a failure names the first piece that is not. Returns what
  // follows.
  std::string ExpectWholeLog(const char* name, const std::string& before);
  // Seconds since the scenario began, for its log lines (never asserted).
  double Elapsed() const { return (GetTickCount64() - began) / 1000.0; }
  ULONGLONG began = GetTickCount64();
  int Lost(const std::string& path, const std::string& what);
  // The files found lost since the last call: one failure that names them,
  // each file counted once in lost.
  int ReportLosses(const std::string& when);
  std::map<std::string, std::string> losses;  // path -> what was found
  // Files already counted, with what they held then: one that is still the
  // same lost file at a later check is not counted again.
  std::map<std::string, std::pair<size_t, uint64_t>> counted;

 private:
  std::set<size_t> known;
  std::map<std::string, std::string> savedIni;  // path -> bytes before the operation
};
