// bench_restore.exe: what a restore costs and what its record adds.
//
//   bench_restore.exe DIR [ROUNDS]
//
// Lays out a WorkDir and a target below DIR (the day's table 8 MiB and its
// memo 3 MiB, the 24 account files of 64 KiB, a snapshot of each), then in
// every round runs the product's Daily and Info restore workers headless and,
// apart, writes and removes the record such a restore keeps while it
// replaces (flushed, as the restore does). Prints medians:
//   daily_s=... info_s=... record2_ms=... record24_ms=...
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backup/account.h"
#include "backup/restore_record.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/outlets.h"
#include "platform/staging.h"
#include "restore/restore_run.h"

namespace {

// These empty handlers stand in for the outlets that main installs, so progress text, lines and
// control changes cost next to nothing inside the timed restores.
void Quiet(const char*) {}
void QuietLine(const char*, bool) {}
void QuietControls(bool) {}
void QuietLock(CopyBackButtons) {}
// Prints each box to stderr, which keeps stdout to the one line of figures, and returns IDYES
// without waiting, whatever buttons were asked for.
int AnswerYes(int, const char* text, const char* caption, unsigned) {
  std::fprintf(stderr, "box: %s / %s\n", caption, text);
  return IDYES;
}

// Seconds from an arbitrary origin, so only the difference of two calls means anything.
double Now() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return double(now.QuadPart) / double(frequency.QuadPart);
}

// Replaces any old content with size bytes of tag, written in 64 KiB pieces with the last one cut
// to fit: 8 MiB takes 128 writes. False means the file could not be opened.
bool WriteBytes(const std::string& path, size_t size, char tag) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::string piece(64 * 1024, tag);
  DWORD written = 0;
  for (size_t done = 0; done < size; done += piece.size())
    WriteFile(file, piece.data(), static_cast<DWORD>(std::min(piece.size(), size - done)), &written, nullptr);
  CloseHandle(file);
  return true;
}

// The search starts at index 3 to step over a drive root such as C:\. For C:\a\b it creates C:\a
// in the loop and C:\a\b after it; a directory that already exists just makes its call fail, which
// is ignored.
void MakeDirs(const std::string& path) {
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  CreateDirectoryA(path.c_str(), nullptr);
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper middle
// value (the third of four), and an empty list, as with zero rounds, gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The record a restore of these files writes, timed from its write to its
// removal.
double RecordSeconds(const std::string& work, const std::vector<std::string>& live) {
  RestoreRecord record;
  record.station = StationName();
  record.pid = GetCurrentProcessId();
  for (size_t i = 0; i < live.size(); ++i) {
    ReplacedFile f;
    f.live = live[i];
    f.replacement = ReplacementPathFor(work, i, live[i]);
    f.safety = work + "\\Error\\" + live[i].substr(live[i].rfind('\\') + 1);
    f.source = live[i] + ".snapshot";
    // A fixed 1 MiB for each entry, whatever the real file's size; the files themselves are not
    // opened here.
    f.made.size = 1 << 20;
    record.files.push_back(f);
  }
  // The directory is made before the clock starts and discarded after it stops, so the figure
  // holds only the record's write and removal. A failure returns -1, which would print as
  // -1000.000 ms if it became the median.
  DWORD code = 0;
  if (!PrepareReplacementDir(work, &code)) return -1;
  const double start = Now();
  if (WriteRestoreRecord(work, record) != ERROR_SUCCESS) return -1;
  DeleteFileA((ReplacementDir(work) + "\\record").c_str());
  const double seconds = Now() - start;
  DiscardReplacements(work);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_restore DIR [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string dir = argv[1];
  const std::string work = dir + "\\work";
  const std::string target = dir + "\\target";
  Outlets& out = TheOutlets();
  out.ProgressText = Quiet;
  out.RestoreLine = QuietLine;
  out.RestoreControls = QuietControls;
  out.LockCopyBack = QuietLock;
  out.MessageBox = AnswerYes;

  // SYSTEMTIME puts the day of the week third: this is Monday 21 July 2014, 15:20, the day in the
  // table names below and two hours after the stem's time.
  const SYSTEMTIME day = {2014, 7, 1, 21, 15, 20, 0, 0};
  PinLocalNow(&day);
  SetTimeZoneQuotient(0);
  const char* stem = "1405948800";  // 2014-07-21 13:20
  MakeDirs(work + "\\Data");
  MakeDirs(work + "\\Info");
  MakeDirs(work + "\\Programs");
  MakeDirs(target + "\\Data\\LAST");
  MakeDirs(target + "\\Info\\LAST\\" + stem);
  std::vector<std::string> infoLive;
  // The lists are bare pointers without a length, so the count is chosen by comparing addresses.
  // The paths gathered here also feed the larger record measurement.
  for (const char* const* list : {FullInfoFiles, StatusInfoFiles}) {
    const int count = list == FullInfoFiles ? kFullInfoCount : kStatusInfoCount;
    for (int i = 0; i < count; ++i) {
      WriteBytes(work + "\\Info\\" + list[i], 64 * 1024, 'l');
      WriteBytes(target + "\\Info\\LAST\\" + stem + "\\" + list[i], 64 * 1024, 's');
      infoLive.push_back(work + "\\Info\\" + list[i]);
    }
  }
  SetProgramDir(dir);
  Settings s;
  s.WorkDir = work;
  s.BackupTarget[0] = target;
  PublishSettings(s);

  std::vector<double> daily, info, record2, record24;
  for (int r = 0; r < rounds; ++r) {
    // Laid out afresh each round and outside the timed span, so every daily restore starts with
    // live files (l) that differ from their snapshot (s).
    WriteBytes(work + "\\Data\\20140721.db", 8u << 20, 'l');
    WriteBytes(work + "\\Data\\20140721.mb", 3u << 20, 'l');
    WriteBytes(target + "\\Data\\LAST\\" + std::string(stem) + ".db", 8u << 20, 's');
    WriteBytes(target + "\\Data\\LAST\\" + std::string(stem) + ".mb", 3u << 20, 's');
    for (RestoreKind kind : {kRestoreDaily, kRestoreInfo}) {
      auto* request = new RestoreRequest;
      request->kind = kind;
      request->target = 0;
      std::snprintf(request->stem, sizeof request->stem, "%s", stem);
      const double start = Now();
      (kind == kRestoreInfo ? InfoRestoreWorker : DataRestoreWorker)(request);
      (kind == kRestoreInfo ? info : daily).push_back(Now() - start);
    }
    // Runs after both workers have returned, since it uses the same work directory. Two entries
    // against the whole account list show how the cost grows with the number of files.
    record2.push_back(RecordSeconds(work, {work + "\\Data\\20140721.db", work + "\\Data\\20140721.mb"}));
    record24.push_back(RecordSeconds(work, infoLive));
  }
  std::printf("daily_s=%.4f info_s=%.4f record2_ms=%.3f record24_ms=%.3f\n", Median(daily), Median(info),
              Median(record2) * 1000, Median(record24) * 1000);
  return 0;
}
