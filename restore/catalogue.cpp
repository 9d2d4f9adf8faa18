#include "restore/catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/settings.h"
#include "platform/clock.h"
#include "platform/shell.h"
#include "res/resource.h"

namespace {

// A stem ends at the first "." or the end of the name; a name with neither
// within its first 20 characters names no snapshot.
constexpr size_t kStemScan = 20;
// The restore accepts ten-character stems, so no more of a stem is shown.
constexpr size_t kShownStem = 10;
constexpr int kTargetTextLimit = 1000;

struct Candidate {
  uint32_t value;
  std::string stem;  // the whole stem text
};

// Finds the stem of a directory entry's name; false when it has none.
bool StemOf(const char* name, std::string& stem) {
  for (size_t i = 0; i < kStemScan; ++i) {
    if (name[i] == '\0' || name[i] == '.') {
      stem.assign(name, i);
      return true;
    }
  }
  return false;
}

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
  if (path.empty()) return false;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// One search of the list's directory; every candidate that has a stem of a
// value other than 0.
std::vector<Candidate> ReadCandidates(const std::string& lastDir, int list) {
  std::vector<Candidate> found;
  const std::string pattern = JoinPath(lastDir, list == kInfoList ? "*.*" : "*.db");
  if (pattern.empty()) return found;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    if (list == kInfoList && (entry.dwFileAttributes != FILE_ATTRIBUTE_DIRECTORY || entry.cFileName[0] == '.')) {
      continue;
    }
    Candidate c;
    if (!StemOf(entry.cFileName, c.stem)) continue;
    c.value = SnapshotStemValue(c.stem.c_str());
    if (c.value != 0) found.push_back(std::move(c));
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return found;
}

HWND ListControl(HWND dialog, int list) {
  static const int ids[] = {IDC_ARC_DAILY, IDC_ARC_LOG, IDC_ARC_INFO};
  return GetDlgItem(dialog, ids[list]);
}

void FillCombo(HWND combo, const std::vector<std::string>& entries) {
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  for (const std::string& text : entries) {
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
}

}  // namespace

uint32_t SnapshotStemValue(const char* stem) {
  // A digit run beyond the 32-bit range counts as the largest value, as the
  // platform's strtoul has it: such a stem sorts as the newest and is never
  // mistaken for an older snapshot by wrapping round.
  uint64_t value = 0;
  for (const char* p = stem; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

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
  if (lastDir.empty()) return entries;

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
      if (!snapshotDir.empty() && HoldsAccountData(snapshotDir)) text += " (full)";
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

void FillTargetList(HWND dialog) { FillCombo(GetDlgItem(dialog, IDC_ARC_TARGETS), TargetEntries()); }

int SelectedTargetIndex(HWND dialog) {
  HWND combo = GetDlgItem(dialog, IDC_ARC_TARGETS);
  const LRESULT selected = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  if (selected == CB_ERR) return 0;
  const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, selected, 0);
  if (length == CB_ERR || length < 2) return 0;
  std::string text(static_cast<size_t>(std::max<LRESULT>(length, kTargetTextLimit)) + 1, '\0');
  if (SendMessageA(combo, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(text.data())) == CB_ERR) return 0;
  const char digit = text[1];
  return digit >= '0' && digit <= '9' ? digit - '0' : 0;
}

void FillSnapshotList(HWND dialog, int list) {
  if (list < kDailyList || list > kInfoList) return;
  const auto settings = CurrentSettings();
  const std::string& target = settings->BackupTarget[SelectedTargetIndex(dialog)];
  FillCombo(ListControl(dialog, list), ListSnapshots(target, list, settings->LastDailyBackupNo));
}

void RefreshSnapshotLists(HWND dialog) {
  for (int list = kDailyList; list <= kInfoList; ++list) {
    SendMessageA(ListControl(dialog, list), CB_RESETCONTENT, 0, 0);
  }
  for (int list = kDailyList; list <= kInfoList; ++list) FillSnapshotList(dialog, list);
}
