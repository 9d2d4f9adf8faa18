#include "restore/server_copyback.h"

#include <cstring>

#include "backup/account.h"
#include "core/event_log.h"
#include "core/snapshot_stem.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "restore/restore_run.h"

namespace {

// What the copy-back's waits for a quiet moment may take together.
constexpr unsigned kCopyBackWaitBudgetMs = 1000;

// "\\programs" of a client's own installation.
constexpr size_t kProgramsSuffix = 9;

// A path that cannot be composed within the platform's limit fails the copy
// like any other copy failure, reported with the name it was meant to carry.
bool ReportPathTooLong(const char* description, const std::string& name) {
  ReportSystemError(ERROR_FILENAME_EXCED_RANGE, FormatErrorCaption(description, ERROR_FILENAME_EXCED_RANGE),
                    name.c_str());
  return false;
}

// The day's event database or the month's log database, by its stem.
using DateStemOf = std::string (*)(const SYSTEMTIME& date);

// One database file (extension "DB" or "MB"): the source named by the date,
// the destination by the date with its first digit replaced by "0".
bool CopyDatabaseFile(CopyBackRun& run, const std::string& sourceDir, const std::string& destDir,
                      DateStemOf stemOf, const char* extension) {
  std::string name = stemOf(run.day);
  const std::string sourceName = name + "." + extension;
  name[0] = '0';
  const std::string destName = name + "." + extension;

  const std::string source = sourceDir.empty() ? std::string() : JoinPath(sourceDir, sourceName);
  const std::string dest = destDir.empty() ? std::string() : JoinPath(destDir, destName);
  if (source.empty() || !FitsPath(source)) return ReportPathTooLong("Restore - Copy DATA File", sourceName);
  if (dest.empty() || !FitsPath(dest)) return ReportPathTooLong("Restore - Copy DATA File", destName);
  return CopyBackFile(run.staging, source.c_str(), dest.c_str(), false);
}

bool CopyDatabasePairToServer(CopyBackRun& run, const char* below, DateStemOf stemOf) {
  const std::string& root = run.clientRoot;
  const std::string& workDir = run.settings->WorkDir;
  const std::string sourceDir = root.empty() ? root : JoinPath(root, below);
  const std::string destDir = workDir.empty() ? workDir : JoinPath(workDir, below);
  if (!CopyDatabaseFile(run, sourceDir, destDir, stemOf, "DB")) return false;
  return CopyDatabaseFile(run, sourceDir, destDir, stemOf, "MB");
}

}  // namespace

CopyBackRun BeginCopyBack() {
  CopyBackRun run;
  run.settings = CurrentSettings();
  run.clientRoot = ClientRoot();
  run.day = LocalNow();
  // The copy-back runs on the panel's own thread: all its waits for a quiet
  // moment together stay within a second, so the panel keeps answering; a
  // table that never stood still in that time is reported and left for the
  // next copy-back.
  run.staging.runWaitBudgetMs = kCopyBackWaitBudgetMs;
  return run;
}

void EndCopyBack(CopyBackRun& run) { ReleaseStaging(run.staging); }

std::string ClientRoot() {
  const std::string& dir = Paths().ProgramDir;
  if (dir.size() <= kProgramsSuffix) return std::string();
  return dir.substr(0, dir.size() - kProgramsSuffix);
}

bool CopyBackDailyToServer(CopyBackRun& run) { return CopyDatabasePairToServer(run, "Data", DayStem); }

bool CopyBackLogToServer(CopyBackRun& run) { return CopyDatabasePairToServer(run, "Data\\Log", MonthStem); }

bool CopyBackInfoToServer(CopyBackRun& run) {
  const std::string& root = run.clientRoot;
  const std::string& workDir = run.settings->WorkDir;
  const std::string sourceDir = root.empty() ? root : JoinPath(root, "Info");
  const std::string destDir = workDir.empty() ? workDir : JoinPath(workDir, "Info");
  if (sourceDir.empty() || !FitsPath(sourceDir)) return ReportPathTooLong("Restore - Copy INFO File", "Info");
  if (destDir.empty() || !FitsPath(destDir)) return ReportPathTooLong("Restore - Copy INFO File", "Info");
  for (const char* name : StatusInfoFiles)
    if (!CopyBackInfoFile(run.staging, sourceDir.c_str(), destDir.c_str(), name, false)) return false;
  for (const char* name : FullInfoFiles)
    if (!CopyBackInfoFile(run.staging, sourceDir.c_str(), destDir.c_str(), name, false)) return false;
  return true;
}

int ReadServerMainActive(const Settings& settings, int fallback) {
  // Without a WorkDir there is no server ini to ask; an empty name would make
  // the profile call read the system's own ini instead.
  if (settings.ServerIniPath.empty()) return fallback;
  // Read as text: the server's program saves its ini in place, and a look
  // in the middle of that finds the value cut after "=", which a number
  // read takes for 0. Only an exact "0" says the main program is not running.
  char value[16] = {};
  const DWORD length = GetPrivateProfileStringA("System5", "VudurOdAActive", "\x01", value, sizeof value,
                                                settings.ServerIniPath.c_str());
  if (length == 1 && value[0] == '\x01') return fallback;
  return std::strcmp(value, "0") == 0 ? 0 : 1;
}
