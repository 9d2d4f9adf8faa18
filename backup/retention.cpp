#include "backup/retention.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/housekeeping.h"
#include "app/settings.h"
#include "backup/copy.h"
#include "backup/event_log.h"
#include "backup/snapshots.h"
#include "platform/shell.h"

namespace {

// The smallest stem seen starts as this text; only stems that compare below
// it can be chosen by the text rule. Ten-digit stems reach it in May 2033.
constexpr char kSentinel[] = "2000000000";
constexpr int kStemWindow = 20;

// The characters before the first "." or the end of the name, when one of
// them occurs within the first 20 characters; otherwise the entry has none.
bool StemOf(const char* name, std::string& stem) {
  for (int i = 0; i < kStemWindow; ++i) {
    if (name[i] == '.' || name[i] == '\0') {
      stem.assign(name, i);
      return true;
    }
  }
  return false;
}

// A seconds value from the sentinel on written with "%lu": ten digits, and
// no more than the 32-bit range holds.
bool IsLateStem(const std::string& stem) {
  if (stem.size() != 10) return false;
  for (char c : stem) {
    if (c < '0' || c > '9') return false;
  }
  const unsigned long long value = std::strtoull(stem.c_str(), nullptr, 10);
  return value >= 2000000000ULL && value <= 0xFFFFFFFFULL;
}

// The search for the oldest snapshot. Stems below the sentinel are chosen by
// the text rule as before; a stem from the sentinel on can only be chosen
// when no stem is below it, and then the numerically smallest one goes, so
// the oldest snapshot keeps being the one removed after May 2033.
struct OldestSearch {
  // The stem of the run in hand: never chosen. After the clock was set back
  // a run's snapshot is the lowest stem there is, and it is the only copy
  // of the data as it stands now.
  std::string runStem = SnapshotStem();
  int count = 0;
  std::string oldest = kSentinel;
  bool chosen = false;
  std::string late;  // smallest ten-digit stem from the sentinel on
};

void Consider(OldestSearch& search, const char* name, bool lateAllowed) {
  std::string stem;
  if (!StemOf(name, stem) || stem == search.runStem) return;
  if (lstrcmpA(search.oldest.c_str(), stem.c_str()) > 0) {
    search.oldest = stem;
    search.chosen = true;
  } else if (lateAllowed && IsLateStem(stem) && (search.late.empty() || stem < search.late)) {
    search.late = stem;
  }
}

// "" when there is nothing to prune.
std::string OldestStem(const OldestSearch& search) { return search.chosen ? search.oldest : search.late; }

bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A path that would be longer than the platform allows names some other
// file once cut: refuse it and report it like any failed deletion.
void DeleteSnapshotFile(const std::string& path) {
  if (path.size() > kMaxPath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    ReportSystemError(FormatErrorCaption("Delete File"), path.c_str());
    return;
  }
  DeleteWithReport(path.c_str());
}

int LastDailyBackupNo() { return CurrentSettings()->LastDailyBackupNo; }

}  // namespace

void PruneLastSnapshots(int kind) {
  const std::string root = CurrentRoot();
  // Without a directory the paths below would start at the drive's root.
  if (root.empty()) return;
  const std::string dir = root + (kind == 0 ? "\\Data\\LAST" : "\\Data\\Log\\LAST");
  const std::string pattern = dir + "\\*.db";
  if (pattern.size() > kMaxPath) return;

  OldestSearch search;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // Snapshots of the databases are files: a directory with a name like
      // one is no snapshot, and choosing it would stop the pruning for good.
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      ++search.count;
      Consider(search, entry.cFileName, true);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
  }

  if (search.count <= LastDailyBackupNo()) return;
  const std::string stem = OldestStem(search);
  if (stem.empty()) return;
  DeleteSnapshotFile(dir + "\\" + stem + ".db");
  DeleteSnapshotFile(dir + "\\" + stem + ".mb");
}

void PruneInfoBackups() {
  const std::string root = CurrentRoot();
  if (root.empty()) return;

  const SYSTEMTIME& date = TheRun().RunDate;
  int year = date.wYear;
  int month = date.wMonth;
  if (month > 3) {
    month -= 3;
  } else {
    year -= 1;
    month += 9;
  }
  for (int day = 1; day <= 31; ++day) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d%02d%02d", year, month, day);
    EmptyAndRemoveDirectory((root + "\\Info\\" + name).c_str());
  }

  // Snapshot directories are counted as the entries whose name begins with
  // "1" (every stem up to 1999999999), plus the ten-digit directories from
  // 2000000000 on, which a pattern "1*.*" would stop seeing in May 2033.
  const std::string dir = root + "\\Info\\LAST";
  const std::string pattern = dir + "\\*";
  if (pattern.size() > kMaxPath) return;
  OldestSearch search;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const bool isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (entry.cFileName[0] == '1') {
        ++search.count;
        Consider(search, entry.cFileName, false);
      } else if (isDirectory && IsLateStem(entry.cFileName)) {
        ++search.count;
        Consider(search, entry.cFileName, true);
      }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
  }

  if (search.count <= LastDailyBackupNo()) return;
  const std::string stem = OldestStem(search);
  if (stem.empty()) return;
  EmptyAndRemoveDirectory((dir + "\\" + stem).c_str());
}

void EmptyAndRemoveDirectory(const char* directory) {
  // An empty name would make the search start at the drive's root.
  if (!directory || !*directory) return;
  const std::string dir = directory;
  const std::string pattern = dir + "\\*.*";
  if (pattern.size() > kMaxPath) return;

  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (IsDotEntry(entry.cFileName)) continue;
      const std::string path = dir + "\\" + entry.cFileName;
      // Sub-directories and read-only files stay, and the directory with them.
      if (path.size() <= kMaxPath) DeleteFileA(path.c_str());
    } while (FindNextFileA(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryA(dir.c_str());
}

void RunFirstStartCleanup() {
  // Slot 0 is empty only without a WorkDir: there is no set to clean, and the
  // numbered directories must never be looked for anywhere else.
  const std::string root0 = CurrentSettings()->BackupTarget[0];
  if (root0.empty()) return;
  for (int n = 1; n <= 23; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "%02d", n);
    EmptyAndRemoveDirectory((root0 + "\\Data\\" + name).c_str());
  }
}
