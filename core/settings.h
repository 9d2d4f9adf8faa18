// The program's configuration: the fixed paths and the Settings record that
// LoadSettings fills from "vuduroda.ini" and "tvnet.ini".
//
// LoadSettings builds a fresh record and publishes it whole; readers take a
// snapshot with CurrentSettings() and keep it for as long as they need a
// consistent view, so no reader ever sees a half-reloaded record.
#pragma once

#include <memory>
#include <string>

#include "core/ini_guard.h"

constexpr int kTargetSlots = 10;

struct ProgramPaths {
  std::string ProgramDir;      // the current directory at start, lower-cased
  std::string MainIniPath;     // ProgramDir\vuduroda.ini
  std::string NetIniPath;      // ProgramDir\tvnet.ini
  std::string BackupLogPath;   // ProgramDir\backup.log
  std::string RestoreLogPath;  // ProgramDir\restore.log
};

// NOLINTNEXTLINE(bugprone-reserved-identifier): '__i0' is the compiler's own index over BackupTarget in operator==
struct Settings {
  std::string WorkDir;        // lower-cased, no trailing backslash; "" = none
  std::string ServerIniPath;  // WorkDir\Programs\vuduroda.ini, "" without WorkDir
  int ServerClient = 0;       // 2 = this station is a client of a server
  std::string BackupTarget[kTargetSlots];  // "" = slot not used
  int AutoBackup = 1;
  int AutoBackupAlways = 0;
  int AutoBackupTimeMin = 1;
  int LastDailyBackupNo = 60;
  int AlwaysBackupInfoAll = 0;
  int FreeDiskSpaceError = 1;
  int FreeDiskSpaceErrorMB = 100;
  std::string LastBackupTime;  // decimal seconds value, at most 11 characters
  int DesktopX = 0;
  int DesktopY = 0;
  bool operator==(const Settings&) const = default;
};

// Sets ProgramDir (lower-cased) and the paths built from it.
void SetProgramDir(const std::string& dir);
// Whether every path the program builds in dir stays within the platform's
// 259 characters ("vuduroda.ini" is the longest name it uses there).
bool ProgramDirFits(const std::string& dir);
const ProgramPaths& Paths();

// Reads the ini files into a fresh record and publishes it; returns that
// record, the snapshot a backup run keeps to its end. With an empty WorkDir it
// warns the operator and opens "tvnet.exe".
std::shared_ptr<const Settings> LoadSettings();

std::shared_ptr<const Settings> CurrentSettings();
std::shared_ptr<const Settings> PublishSettings(const Settings& s);  // tests, and the few writers below

// Records the run's time stamp as "LastBackupTime" in memory and in the ini;
// iniSeen is the ini as the run last saw it (see core/ini_guard.h).
void StoreLastBackupTime(unsigned long seconds, std::optional<FileLook>& iniSeen);

// Profile helpers on MainIniPath's [System5].
int ReadSystem5Int(const char* key, int fallback);
void WriteSystem5String(const char* key, const char* value);

inline bool IsClientMode(const Settings& s) { return s.ServerClient == 2; }
