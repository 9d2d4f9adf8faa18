/*
 * Works the controls of a running program's dialog through window messages and turns snapshot
 * stems into local times and back for the tests' expected values. Sent messages share one helper
 * that gives up after ten seconds, so a hung dialog fails a test instead of blocking it. StemOf
 * and TimeTextOf undo each other when given the same quotient. The last functions lay out sample
 * snapshots and pick stamped lines out of a log.
 */
#include "tests/e2earchive/archive_e2e.h"

#include <cstdio>

namespace {

constexpr UINT kReplyMs = 10000;

bool SendWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result = nullptr) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, kReplyMs, result ? result : &ignored) != 0;
}

HWND EnabledItem(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item && IsWindowEnabled(item) ? item : nullptr;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and
// back (the usual era arithmetic).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count to the year before, which puts the leap day at the year's end.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months count from March as 0: 21 July gives (153 * 4 + 2) / 5 = 122 days before July, plus 20,
  // so 142.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing; without the last term, day 146096 would give year 400
  // of the era instead of 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

bool Click(HWND dialog, int id) {
  HWND item = EnabledItem(dialog, id);
  return item && SendWithin(item, BM_CLICK, 0, 0);
}

// Returns before the click is handled, so a handler that waits for an answer does not hold up the
// caller.
bool PostClick(HWND dialog, int id) {
  HWND item = EnabledItem(dialog, id);
  return item && PostMessageA(item, BM_CLICK, 0, 0);
}

// -1 means nothing is selected, -2 that the control is missing or did not reply.
int ComboSelection(HWND dialog, int id) {
  DWORD_PTR index = static_cast<DWORD_PTR>(-1);
  if (!SendWithin(GetDlgItem(dialog, id), CB_GETCURSEL, 0, 0, &index)) return -2;
  return static_cast<int>(static_cast<LONG_PTR>(index));
}

int ListSelection(HWND dialog, int id) {
  DWORD_PTR index = static_cast<DWORD_PTR>(-1);
  if (!SendWithin(GetDlgItem(dialog, id), LB_GETCURSEL, 0, 0, &index)) return -2;
  return static_cast<int>(static_cast<LONG_PTR>(index));
}

// CB_SETCURSEL does not notify the dialog, so the notification is sent by hand with the caller's
// code.
bool ChooseEntry(HWND dialog, int id, int index, int code) {
  HWND combo = GetDlgItem(dialog, id);
  DWORD_PTR selected = 0;
  if (!combo || !SendWithin(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0, &selected)) return false;
  if (static_cast<int>(static_cast<LONG_PTR>(selected)) != index) return false;
  return SendWithin(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(combo));
}

bool SendCommand(HWND dialog, int id) { return SendWithin(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// With quotient -1, 2014-07-21 13:20:00 is 1405948800 as local seconds and gives 1405945200.
uint32_t StemOf(int year, int month, int day, int hour, int minute, int second, long quotient) {
  const int64_t local = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                        hour * 3600 + minute * 60 + second;
  return static_cast<uint32_t>(local + static_cast<int64_t>(quotient) * 3600);
}

std::string TimeTextOf(int64_t stem, long quotient) {
  const int64_t local = stem - static_cast<int64_t>(quotient) * 3600;
  int64_t days = local / 86400;
  int64_t rest = local % 86400;
  // Division rounds toward zero: stem 0 with quotient 1 leaves -3600, which must become 23:00 on
  // 1969.12.31.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days, &y, &m, &d);
  char text[64];
  std::snprintf(text, sizeof text, "%04d.%02u.%02u - %02d:%02d:%02d", static_cast<int>(y), m, d,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

std::string StemText(uint32_t stem) { return std::to_string(stem); }

std::vector<std::string> LogEntries(const std::string& logPath, const std::string& text) {
  std::vector<std::string> entries;
  const std::string bytes = ReadFileBytes(logPath);
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(at, end - at);
    // A stamped line: "YYYY.MM.DD - HH:MM:SS -> ..."; detail lines begin with a tab.
    if (line.size() > 25 && line[4] == '.' && line.compare(21, 4, " -> ") == 0 && line.find(text) != std::string::npos)
      entries.push_back(line);
    at = end + 2;
  }
  return entries;
}

void WriteDatabaseSnapshot(const std::string& dir, const std::string& stem) {
  MakeDirs(dir);
  // The stem in the contents shows which snapshot a restore copied.
  WriteFileBytes(dir + "\\" + stem + ".db", "snapshot db " + stem);
  WriteFileBytes(dir + "\\" + stem + ".mb", "snapshot mb " + stem);
}
