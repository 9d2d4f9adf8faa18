// bench_catalogue.exe: the product's snapshot list against a straight
// implementation of the repeated-selection method (one directory search per
// pass, each pass selecting the next larger stem).
//
//   bench_catalogue TARGETDIR ROUNDS MAXPASSES
//
// Lists TARGETDIR\Data\LAST (the daily list) ROUNDS times with each method,
// alternating which goes first. Every pass of the repeated selection does the
// same work (a full directory search and one selection), so with MAXPASSES
// below the number of snapshots it runs that many passes and scales the time
// to the full count; the entries it made are checked against the product's.
// Output per round: round=... product_s=... straight_s=... passes=... entries=...
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "restore/catalogue.h"

namespace {

double Now() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return double(now.QuadPart) / double(frequency.QuadPart);
}

// The stem of a directory entry: the text before the first "." or the end,
// looked for within the first 20 characters; false when neither is there.
bool StemOf(const char* name, std::string& stem, uint32_t& value) {
  int end = 0;
  while (end < 20 && name[end] != '\0' && name[end] != '.') ++end;
  if (end == 20) return false;
  stem.assign(name, end);
  value = 0;
  for (int i = 0; i < end && name[i] >= '0' && name[i] <= '9'; ++i) value = value * 10 + uint32_t(name[i] - '0');
  return true;
}

struct Straight {
  std::vector<std::string> entries;  // newest first
  long passes = 0;                   // passes the listing needs
  long run = 0;                      // passes actually run
  bool complete = false;             // ran to the end of the listing
};

Straight RepeatedSelection(const std::string& lastDir, int bound, long maxPasses) {
  Straight result;
  const std::string pattern = lastDir + "\\*.db";
  long passes = -1;  // unknown until a search succeeds
  uint32_t previous = 0;
  result.complete = true;
  for (long pass = 0; passes < 0 ? pass < bound : pass < passes; ++pass) {
    if (result.run == maxPasses) {
      result.complete = false;
      break;
    }
    ++result.run;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) continue;
    long candidates = 0;
    bool found = false;
    uint32_t best = 0;
    std::string bestStem;
    do {
      ++candidates;
      std::string stem;
      uint32_t value;
      if (StemOf(entry.cFileName, stem, value) && value > previous && (!found || value < best)) {
        found = true;
        best = value;
        bestStem = stem.substr(0, 10);
      }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    if (passes < 0) {
      passes = candidates;
      result.passes = candidates;
    }
    if (!found) break;
    previous = best;
    result.entries.insert(result.entries.begin(), bestStem + ".db  -  " + FormatSnapshotTime(bestStem.c_str()));
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_catalogue TARGETDIR ROUNDS MAXPASSES\n");
    return 2;
  }
  const std::string target = argv[1];
  const int rounds = std::atoi(argv[2]);
  const long maxPasses = std::atol(argv[3]);
  const int bound = 60;  // LastDailyBackupNo's default
  ApplyTimeZoneBias(SystemTimeZoneBias());

  for (int round = 0; round < rounds; ++round) {
    double productSeconds = 0, straightSeconds = 0;
    std::vector<std::string> product;
    Straight straight;
    for (int turn = 0; turn < 2; ++turn) {
      const bool productTurn = (turn == 0) == (round % 2 == 0);
      const double start = Now();
      if (productTurn) {
        product = ListSnapshots(target, kDailyList, bound);
        productSeconds = Now() - start;
      } else {
        straight = RepeatedSelection(target + "\\Data\\LAST", bound, maxPasses);
        straightSeconds = Now() - start;
      }
    }
    if (straight.run == 0 || straight.entries.empty()) {
      std::fprintf(stderr, "no snapshots found below %s\n", target.c_str());
      return 1;
    }
    // The partial listing holds the oldest snapshots: the tail of the full list.
    const size_t made = straight.entries.size();
    bool same = product.size() >= made;
    for (size_t i = 0; same && i < made; ++i) same = product[product.size() - made + i] == straight.entries[i];
    if (straight.complete) same = same && product.size() == made;
    if (!same) {
      std::fprintf(stderr, "the product's list differs from the repeated selection (%zu against %zu entries)\n",
                   product.size(), made);
      return 3;
    }
    // A full listing runs one pass per selected entry, plus one that finds
    // nothing more when the directory holds names that are never selected.
    const long needed = straight.complete ? straight.run
                                          : std::min<long>(straight.passes, long(product.size()) + 1);
    std::printf("round=%d product_s=%.5f straight_s=%.5f passes=%ld run=%ld entries=%zu\n", round, productSeconds,
                straightSeconds * double(needed) / double(straight.run), needed, straight.run, product.size());
  }
  return 0;
}
