#include "core/settings.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/ini_guard.h"
#include "core/suite.h"
#include "platform/outlets.h"
#include "platform/paths.h"
#include "platform/shell.h"

namespace {

ProgramPaths paths;
std::mutex publishLock;
std::shared_ptr<const Settings> published = std::make_shared<Settings>();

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

unsigned long SecondsOf(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 10); }

// A reload that read the ini before a run stored its time, and publishes
// after it, must not take "LastBackupTime" back: the later value stays.
std::shared_ptr<const Settings> PublishLoaded(Settings s) {
  std::lock_guard<std::mutex> hold(publishLock);
  if (SecondsOf(published->LastBackupTime) > SecondsOf(s.LastBackupTime)) s.LastBackupTime = published->LastBackupTime;
  auto fresh = std::make_shared<const Settings>(s);
  published = fresh;
  return fresh;
}

}  // namespace

void SetProgramDir(const std::string& dir) {
  paths.ProgramDir = FoldCase(dir);
  paths.MainIniPath = paths.ProgramDir + "\\vuduroda.ini";
  paths.NetIniPath = paths.ProgramDir + "\\tvnet.ini";
  paths.BackupLogPath = paths.ProgramDir + "\\backup.log";
  paths.RestoreLogPath = paths.ProgramDir + "\\restore.log";
}

bool ProgramDirFits(const std::string& dir) { return !dir.empty() && FitsPath(JoinPath(dir, "vuduroda.ini")); }

const ProgramPaths& Paths() { return paths; }

namespace {

// One read of every key, without a side effect: the warning and the default
// directory's write wait until the read is known to be of a whole file.
Settings ReadSettingsOnce(int previousServerClient, bool* slot0Missing) {
  const std::string& ini = paths.MainIniPath;
  Settings s;
  // ServerClient keeps its previous value when no WorkDir is configured.
  s.ServerClient = previousServerClient;
  *slot0Missing = false;

  s.WorkDir = FoldCase(ReadString("Directory", "Dir", "", ini));
  DropOneTrailingBackslash(s.WorkDir);

  if (s.WorkDir.empty()) {
    s.ServerIniPath.clear();
  } else {
    s.ServerIniPath = s.WorkDir + "\\Programs\\vuduroda.ini";
    s.ServerClient = ReadInt("TvNet", "ServerClient", 0, paths.NetIniPath);

    std::string slot0 = ReadString("Directory", "Backup", "", ini);
    if (slot0.empty()) {
      slot0 = s.WorkDir + "\\Backup";
      *slot0Missing = true;
    }
    DropOneTrailingBackslash(slot0);
    slot0 = FoldCase(slot0);
    if (slot0 == s.WorkDir && s.ServerClient != 2) slot0 = s.WorkDir + "\\Backup";
    s.BackupTarget[0] = slot0;

    for (int n = 1; n < kTargetSlots; ++n) {
      char key[16];
      std::snprintf(key, sizeof key, "%s_%d", "Backup", n);
      std::string slot = FoldCase(ReadString("Directory", key, "", ini));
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
  return s;
}

// A suite program that saves the ini in place lets a read see it empty or
// half-written: every key it has not written yet reads as its default (no
// WorkDir, another snapshot limit). A read that finds the settings as they
// were is taken at once; a changed one only when a second read a moment
// later agrees with it. The first read of the process is taken as it is
// when it finds what it acts on: at start the suite's other programs are not
// running yet, and a second copy that ends at once should not wait. The copy
// that already runs, though, writes its own keys at any moment, and a read
// that meets a profile write finds keys missing, never keys that are not
// there; so a read that would act on a missing key (the warning and the
// network tool for the WorkDir, the default directory's write for slot 0) is
// believed only when every read over kIniSteadyMs finds it missing. That
// holds for every read, not only the first: two agreeing reads 100 ms apart
// can both meet a save that another program has just begun (seen once in
// 112 runs beside an in-place saver, as a false warning).
constexpr DWORD kConfirmReadMs = 100;
constexpr int kConfirmReads = 10;
constexpr int kMissingReads = 5;
std::atomic<bool> loadedOnce{false};

}  // namespace

std::shared_ptr<const Settings> LoadSettings() {
  const std::string& ini = paths.MainIniPath;
  const std::shared_ptr<const Settings> before = CurrentSettings();
  bool slot0Missing = false;
  Settings s = ReadSettingsOnce(before->ServerClient, &slot0Missing);
  for (int i = 0; loadedOnce && i < kConfirmReads && !(s == *before); ++i) {
    Sleep(kConfirmReadMs);
    bool againMissing = false;
    const Settings again = ReadSettingsOnce(before->ServerClient, &againMissing);
    const bool agreed = again == s;
    s = again;
    slot0Missing = againMissing;
    if (agreed) break;
  }
  for (int i = 0; i < kMissingReads && (s.WorkDir.empty() || slot0Missing); ++i) {
    Sleep(kIniSteadyMs / kMissingReads);
    s = ReadSettingsOnce(before->ServerClient, &slot0Missing);
  }

  if (s.WorkDir.empty()) {
    TheOutlets().MessageBox(kOwnerNone, "VUDURODA.V1 working directory is not exist! TvNet.exe",
                            ini.c_str(), MB_OK | MB_ICONWARNING | MB_TOPMOST);
    ShellOpenIn(paths.ProgramDir.c_str(), kNetToolFile, nullptr, SW_SHOWNORMAL);
  } else if (slot0Missing) {
    std::optional<FileLook> unseen;
    WriteIniWhenSteady(ini, unseen, "Directory", "Backup", (s.WorkDir + "\\Backup").c_str());
  }
  loadedOnce = true;
  return PublishLoaded(s);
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

void StoreLastBackupTime(unsigned long seconds, std::optional<FileLook>& iniSeen) {
  char text[16];
  std::snprintf(text, sizeof text, "%lu", seconds);
  {
    std::lock_guard<std::mutex> hold(publishLock);
    auto fresh = std::make_shared<Settings>(*published);
    fresh->LastBackupTime = text;
    published = std::move(fresh);
  }
  // Written while the main program runs and may save the ini itself.
  WriteIniWhenSteady(paths.MainIniPath, iniSeen, "System5", "LastBackupTime", text);
}

int ReadSystem5Int(const char* key, int fallback) {
  return ReadInt("System5", key, fallback, paths.MainIniPath);
}

void WriteSystem5String(const char* key, const char* value) {
  WriteIniString(paths.MainIniPath, "System5", key, value);
}
