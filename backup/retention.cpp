#include "backup/retention.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/deletion.h"
#include "core/event_log.h"
#include "core/snapshot_stem.h"
#include "platform/paths.h"

namespace {

// The smallest stem seen starts as this text; only stems that compare below
// it can be chosen by the text rule. Ten-digit stems reach it in May 2033.
constexpr char kSentinel[] = "2000000000";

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

// How an entry of a pruned directory counts.
enum Counting {
  kNotCounted,
  kCounted,          // chosen by the text rule below the sentinel
  kCountedLateToo,   // and, from the sentinel on, by its number
};

// The search for the oldest snapshot. Stems below the sentinel are chosen by
// the text rule; a stem from the sentinel on can only be chosen when no stem
// is below it, and then the numerically smallest one goes, so the oldest
// snapshot keeps being the one removed after May 2033.
struct OldestSearch {
  // The stem of the run in hand is never chosen: after the clock was set
  // back a run's snapshot is the lowest stem there is, and it is the only
  // copy of the data as it stands now.
  std::string runStem;
  int count = 0;
  std::string oldest = kSentinel;
  bool chosen = false;
  std::string late;  // smallest ten-digit stem from the sentinel on

  // "" when there is nothing to prune.
  std::string Oldest() const { return chosen ? oldest : late; }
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

// One search of a pruned directory: every entry the filter counts, and the
// oldest of them.
OldestSearch FindOldest(const BackupRun& run, const std::string& dir, const char* pattern,
                        Counting (*filter)(const WIN32_FIND_DATAA&)) {
  OldestSearch search;
  search.runStem = SnapshotStem(run.context.RunTime);
  const std::string path = JoinPath(dir, pattern);
  if (!FitsPath(path)) return search;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(path.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return search;
  do {
    const Counting counting = filter(entry);
    if (counting == kNotCounted) continue;
    ++search.count;
    Consider(search, entry.cFileName, counting == kCountedLateToo);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  return search;
}

// Database snapshots are files: a directory with a name like one is no
// snapshot, and choosing it would stop the pruning for good.
Counting SnapshotFile(const WIN32_FIND_DATAA& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? kNotCounted : kCountedLateToo;
}

// Info snapshots: the entries whose name begins with "1" (every stem up to
// 1999999999), plus the ten-digit directories from 2000000000 on, which a
// pattern "1*.*" would stop seeing in May 2033.
Counting InfoSnapshot(const WIN32_FIND_DATAA& entry) {
  if (entry.cFileName[0] == '1') return kCounted;
  const bool isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return isDirectory && IsLateStem(entry.cFileName) ? kCountedLateToo : kNotCounted;
}

bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A path that would be longer than the platform allows names some other
// file once cut: refuse it and report it like any failed deletion.
void DeleteSnapshotFile(const std::string& dir, const std::string& name) {
  const std::string path = JoinPath(dir, name);
  if (!FitsPath(path)) {
    ReportDeletion(ERROR_FILENAME_EXCED_RANGE, path.c_str());
    return;
  }
  DeleteWithReport(path.c_str());
}

// The day's directories ROOT\Info\YYYYMM01 to YYYYMM31 of the expired
// month are emptied and removed. One search of the month's names finds
// those that are there: a look for each of the 31 days (and a removal of
// each) would cost a failed look-up apiece, on a share a round trip each
// and under Wine a read of the whole Info directory.
void RemoveExpiredDays(const std::string& root, SYSTEMTIME month) {
  month.wDay = 1;
  const std::string first = DayStem(month);  // YYYYMM01
  const std::string info = JoinPath(root, "Info");
  const std::string pattern = JoinPath(info, first.substr(0, 6) + "*");
  if (!FitsPath(pattern)) return;
  std::vector<std::string> days;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = entry.cFileName;
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.size() != 8) continue;
    const int day = std::atoi(name.c_str() + 6);
    if (std::isdigit(static_cast<unsigned char>(name[6])) && std::isdigit(static_cast<unsigned char>(name[7])) &&
        day >= 1 && day <= 31 && name.compare(0, 6, first, 0, 6) == 0) {
      days.push_back(name);
    }
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  for (const std::string& day : days) {
    const std::string dated = JoinPath(info, day);
    if (FitsPath(dated)) EmptyAndRemoveDirectory(dated.c_str());
  }
}

}  // namespace

void PruneLastSnapshots(BackupRun& run, SnapshotKind kind) {
  const std::string& root = CurrentRoot(run);
  // Without a directory the paths below would start at the drive's root.
  if (root.empty()) return;
  const std::string dir = JoinPath(root, kind == kEventSnapshots ? "Data\\LAST" : "Data\\Log\\LAST");
  if (!FitsPath(dir)) return;

  const OldestSearch search = FindOldest(run, dir, "*.db", SnapshotFile);
  if (search.count <= run.settings->LastDailyBackupNo) return;
  const std::string stem = search.Oldest();
  if (stem.empty()) return;
  DeleteSnapshotFile(dir, stem + ".db");
  DeleteSnapshotFile(dir, stem + ".mb");
}

void PruneInfoBackups(BackupRun& run) {
  const std::string& root = CurrentRoot(run);
  if (root.empty()) return;

  SYSTEMTIME expired{};
  expired.wYear = run.context.RunDate.wYear;
  expired.wMonth = run.context.RunDate.wMonth;
  if (expired.wMonth > 3) {
    expired.wMonth -= 3;
  } else {
    expired.wYear -= 1;
    expired.wMonth += 9;
  }
  RemoveExpiredDays(root, expired);

  const std::string dir = JoinPath(root, "Info\\LAST");
  if (!FitsPath(dir)) return;
  const OldestSearch search = FindOldest(run, dir, "*", InfoSnapshot);
  if (search.count <= run.settings->LastDailyBackupNo) return;
  const std::string stem = search.Oldest();
  const std::string oldest = JoinPath(dir, stem);
  if (!stem.empty() && FitsPath(oldest)) EmptyAndRemoveDirectory(oldest.c_str());
}

void EmptyAndRemoveDirectory(const char* directory) {
  // An empty name would make the search start at the drive's root.
  if (!directory || !*directory) return;
  const std::string dir = directory;
  const std::string pattern = JoinPath(dir, "*.*");
  if (!FitsPath(pattern)) return;

  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (IsDotEntry(entry.cFileName)) continue;
      // Sub-directories and read-only files stay, and the directory with them.
      const std::string path = JoinPath(dir, entry.cFileName);
      if (FitsPath(path)) DeleteFileA(path.c_str());
    } while (FindNextFileA(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryA(dir.c_str());
}

void RunFirstStartCleanup(const BackupRun& run) {
  // Slot 0 is empty only without a WorkDir: there is no set to clean, and the
  // numbered directories must never be looked for anywhere else.
  const std::string& root0 = run.settings->BackupTarget[0];
  if (root0.empty()) return;
  for (int n = 1; n <= 23; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "Data\\%02d", n);
    const std::string numbered = JoinPath(root0, name);
    if (FitsPath(numbered)) EmptyAndRemoveDirectory(numbered.c_str());
  }
}
