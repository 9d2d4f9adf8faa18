#include "core/snapshot_stem.h"

#include <cstdio>

namespace {
// A name whose first 20 characters hold neither a "." nor its end names no
// snapshot.
constexpr int kStemWindow = 20;
}  // namespace

std::string SnapshotStem(uint32_t runTime) {
  char stem[16];
  std::snprintf(stem, sizeof stem, "%lu", static_cast<unsigned long>(runTime));
  return stem;
}

bool StemOf(const char* name, std::string& stem) {
  for (int i = 0; i < kStemWindow; ++i) {
    if (name[i] == '.' || name[i] == '\0') {
      stem.assign(name, i);
      return true;
    }
  }
  return false;
}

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

std::string DayStem(const SYSTEMTIME& date) {
  char stem[16];
  std::snprintf(stem, sizeof stem, "%04d%02d%02d", date.wYear, date.wMonth, date.wDay);
  return stem;
}

std::string MonthStem(const SYSTEMTIME& date) {
  char stem[16];
  std::snprintf(stem, sizeof stem, "%04d%02d", date.wYear, date.wMonth);
  return stem;
}
