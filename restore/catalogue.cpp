#include "restore/catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "core/settings.h"
#include "core/snapshot_stem.h"
#include "platform/clock.h"
#include "platform/file_probe.h"
#include "platform/paths.h"

namespace {

// The restore accepts ten-character stems, so no more of a stem is shown.
constexpr size_t kShownStem = 10;

struct Candidate {
  uint32_t value;
  std::string stem;  // the whole stem text
};

// Of several names with the same value only one is listed. The shortest stem
// wins (for a value written the engine's way, that is its own "%lu" form, so
// the entry names a file that exists under its shown stem), then the lower
// text, so the choice never depends on directory order.
bool ListedBefore(const Candidate& a, const Candidate& b) {
  if (a.value != b.value) return a.value > b.value;
  if (a.stem.size() != b.stem.size()) return a.stem.size() < b.stem.size();
  return a.stem < b.stem;
}

const char* const kListDirs[] = {"Data\\LAST", "Data\\Log\\LAST", "Info\\LAST"};

// Opening account.db (others may read and write it) tells a full Info
// snapshot from one that holds the status tables alone.
bool HoldsAccountData(const std::string& snapshotDir) {
  const std::string path = JoinPath(snapshotDir, "account.db");
  return FitsPath(path) && OpensSharingReadWrite(path);
}

// A name whose extension is ext ("db", "mb"), in any letter case.
bool HasExtension(const char* name, const char* ext) {
  const size_t length = std::strlen(name);
  return length > 3 && name[length - 3] == '.' && lstrcmpiA(name + length - 2, ext) == 0;
}

// One search of the list's directory; every candidate that has a stem of a
// value other than 0. A database snapshot is offered only as a whole pair:
// a ".db" whose ".mb" is missing (a run cut short between the two, or a
// companion that could not be copied) would put a table back without its
// memo file.
std::vector<Candidate> ReadCandidates(const std::string& lastDir, int list) {
  std::vector<Candidate> found;
  const std::string pattern = JoinPath(lastDir, "*.*");
  if (!FitsPath(pattern)) return found;
  std::vector<std::string> tables;
  std::set<std::string> companions;  // lower-cased ".mb" names
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    if (list == kInfoList) {
      if (entry.dwFileAttributes != FILE_ATTRIBUTE_DIRECTORY || entry.cFileName[0] == '.') continue;
      tables.push_back(entry.cFileName);
    } else if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (HasExtension(entry.cFileName, "db")) tables.push_back(entry.cFileName);
      if (HasExtension(entry.cFileName, "mb")) companions.insert(FoldCase(entry.cFileName));
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  for (const std::string& name : tables) {
    if (list != kInfoList) {
      std::string companion = FoldCase(name);
      companion[companion.size() - 2] = 'm';
      if (!companions.count(companion)) continue;
    }
    Candidate c;
    if (!StemOf(name.c_str(), c.stem)) continue;
    c.value = SnapshotStemValue(c.stem.c_str());
    if (c.value != 0) found.push_back(std::move(c));
  }
  return found;
}

}  // namespace

SYSTEMTIME SnapshotLocalTime(const char* stem) { return LocalFromSeconds(SnapshotStemValue(stem)); }

std::string FormatSnapshotTime(const char* stem) {
  const SYSTEMTIME t = SnapshotLocalTime(stem);
  char text[64];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d - %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

std::vector<std::string> ListSnapshots(const std::string& targetDir, int list, int bound) {
  std::vector<std::string> entries;
  if (bound <= 0 || targetDir.empty() || list < kDailyList || list > kInfoList) return entries;
  const std::string lastDir = JoinPath(targetDir, kListDirs[list]);
  if (!FitsPath(lastDir)) return entries;

  std::vector<Candidate> found = ReadCandidates(lastDir, list);
  std::sort(found.begin(), found.end(), ListedBefore);
  for (size_t i = 0; i < found.size(); ++i) {
    if (i > 0 && found[i].value == found[i - 1].value) continue;
    const std::string stem = found[i].stem.substr(0, kShownStem);
    std::string text = stem;
    if (list != kInfoList) text += ".db";
    text += "  -  ";
    text += FormatSnapshotTime(stem.c_str());
    if (list == kInfoList) {
      const std::string snapshotDir = JoinPath(lastDir, stem);
      if (HoldsAccountData(snapshotDir)) text += " (full)";
    }
    entries.push_back(std::move(text));
  }
  return entries;
}

std::vector<std::string> TargetEntries() {
  std::vector<std::string> entries;
  const auto settings = CurrentSettings();
  for (int slot = 0; slot < kTargetSlots; ++slot) {
    const std::string& dir = settings->BackupTarget[slot];
    if (dir.empty()) continue;
    std::string text = "[";
    text += std::to_string(slot);
    text += "] - ";
    text += dir;
    entries.push_back(std::move(text));
  }
  return entries;
}
