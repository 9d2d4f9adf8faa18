#include "core/settings.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "core/suite.h"
#include "platform/outlets.h"
#include "platform/paths.h"
#include "platform/shell.h"

namespace {

ProgramPaths paths;
std::mutex publishLock;
std::shared_ptr<const Settings> published = std::make_shared<Settings>();

std::string Lower(std::string s) {
  CharLowerBuffA(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

void DropOneTrailingBackslash(std::string& s) {
  if (!s.empty() && s.back() == '\\') s.pop_back();
}

// Read with room beyond the platform's 259 characters: a longer directory
// must stay too long, so every path made from it fails and is reported, rather
// than be cut to a shorter path that names some other directory.
std::string ReadString(const char* section, const char* key, const char* fallback, const std::string& file) {
  char buffer[1024];
  GetPrivateProfileStringA(section, key, fallback, buffer, sizeof buffer, file.c_str());
  return buffer;
}

int ReadInt(const char* section, const char* key, int fallback, const std::string& file) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, fallback, file.c_str()));
}

}  // namespace

void SetProgramDir(const std::string& dir) {
  paths.ProgramDir = Lower(dir);
  paths.MainIniPath = paths.ProgramDir + "\\vuduroda.ini";
  paths.NetIniPath = paths.ProgramDir + "\\tvnet.ini";
  paths.BackupLogPath = paths.ProgramDir + "\\backup.log";
  paths.RestoreLogPath = paths.ProgramDir + "\\restore.log";
}

bool ProgramDirFits(const std::string& dir) { return !dir.empty() && !JoinPath(dir, "vuduroda.ini").empty(); }

const ProgramPaths& Paths() { return paths; }

std::shared_ptr<const Settings> LoadSettings() {
  const std::string& ini = paths.MainIniPath;
  Settings s;
  // ServerClient keeps its previous value when no WorkDir is configured.
  s.ServerClient = CurrentSettings()->ServerClient;

  s.WorkDir = Lower(ReadString("Directory", "Dir", "", ini));
  DropOneTrailingBackslash(s.WorkDir);

  if (s.WorkDir.empty()) {
    TheOutlets().MessageBox(kOwnerNone, "VUDURODA.V1 working directory is not exist! TvNet.exe",
                            ini.c_str(), MB_OK | MB_ICONWARNING | MB_TOPMOST);
    ShellOpenIn(paths.ProgramDir.c_str(), kNetToolFile, nullptr, SW_SHOWNORMAL);
    s.ServerIniPath.clear();
  } else {
    s.ServerIniPath = s.WorkDir + "\\Programs\\vuduroda.ini";
    s.ServerClient = ReadInt("TvNet", "ServerClient", 0, paths.NetIniPath);

    std::string slot0 = ReadString("Directory", "Backup", "", ini);
    if (slot0.empty()) {
      slot0 = s.WorkDir + "\\Backup";
      WritePrivateProfileStringA("Directory", "Backup", slot0.c_str(), ini.c_str());
    }
    DropOneTrailingBackslash(slot0);
    slot0 = Lower(slot0);
    if (slot0 == s.WorkDir && s.ServerClient != 2) slot0 = s.WorkDir + "\\Backup";
    s.BackupTarget[0] = slot0;

    for (int n = 1; n < kTargetSlots; ++n) {
      char key[16];
      std::snprintf(key, sizeof key, "%s_%d", "Backup", n);
      std::string slot = Lower(ReadString("Directory", key, "", ini));
      // Compared before the backslash goes: "c:\suite\" stays in use.
      if (slot == s.WorkDir && s.ServerClient != 2) slot.clear();
      DropOneTrailingBackslash(slot);
      s.BackupTarget[n] = slot;
    }
  }

  s.AutoBackup = ReadInt("System5", "AutoBackup", 1, ini);
  s.AutoBackupAlways = ReadInt("System5", "AutoBackupAlways", 0, ini);
  s.AutoBackupTimeMin = ReadInt("System5", "AutoBackupTimeMin", 1, ini);
  s.LastDailyBackupNo = ReadInt("System5", "LastDailyBackupNo", 60, ini);
  s.AlwaysBackupInfoAll = ReadInt("System5", "AlwaysBackupInfoAll", 0, ini);
  s.FreeDiskSpaceError = ReadInt("System5", "FreeDiskSpaceError", 1, ini);
  s.FreeDiskSpaceErrorMB = ReadInt("System5", "FreeDiskSpaceErrorMB", 100, ini);
  {
    char text[12];
    GetPrivateProfileStringA("System5", "LastBackupTime", "", text, sizeof text, ini.c_str());
    s.LastBackupTime = text;
  }
  s.DesktopX = ReadInt("System5", "Desktop.X", 0, ini);
  s.DesktopY = ReadInt("System5", "Desktop.Y", 0, ini);

  return PublishSettings(s);
}

std::shared_ptr<const Settings> CurrentSettings() {
  std::lock_guard<std::mutex> hold(publishLock);
  return published;
}

std::shared_ptr<const Settings> PublishSettings(const Settings& s) {
  auto fresh = std::make_shared<const Settings>(s);
  std::lock_guard<std::mutex> hold(publishLock);
  published = fresh;
  return fresh;
}

void StoreLastBackupTime(unsigned long seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%lu", seconds);
  {
    std::lock_guard<std::mutex> hold(publishLock);
    auto fresh = std::make_shared<Settings>(*published);
    fresh->LastBackupTime = text;
    published = std::move(fresh);
  }
  WriteSystem5String("LastBackupTime", text);
}

int ReadSystem5Int(const char* key, int fallback) {
  return ReadInt("System5", key, fallback, paths.MainIniPath);
}

void WriteSystem5String(const char* key, const char* value) {
  WritePrivateProfileStringA("System5", key, value, paths.MainIniPath.c_str());
}
