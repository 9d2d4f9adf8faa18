// tvwriter.exe PATH PAGES MODE [/quiet=MS] [/page=MS] [/for=MS] [/stop=FILE]
//              [/passes=N] [/record=FILE] [/write=handle|close|mapping]
//              [/memo=PATH [/memopages=N]]
//
// A test tool that stands for the suite's main program writing a live table
// while backups copy it: it rewrites PATH in place, page by page, in the
// page-stamped format (tests/support/page_stamp.h), each pass over the PAGES
// pages stamped with the next generation. During a pass the file mixes two
// generations; between passes it holds one, so a copy shows by its pages
// whether it was taken whole.
//
// MODE "bursts": a pass, then a quiet pause of /quiet ms (2000), repeated;
// "nonstop": passes back to back. /page sleeps that many ms after each page,
// so a pass over a small file lasts longer than a copy of it.
// It stops after the pass in progress, so the file is left whole, once /for
// ms have passed, once the /stop file exists, or after /passes passes.
//
// /write says how the pages reach the file, and so what its last-write time
// tells a reader:
//   handle   (the default) WriteFile through the open handle; the time moves
//            with every write, as on the Linux file systems the tests run on.
//   close    WriteFile through the handle, with the time held until the pass
//            ends. This models Windows: a cached write through a handle is
//            noted and the last-write time set when the handle is closed, so
//            a table written in place keeps its old time while its pages
//            change. After each page the time is set back, through the
//            handle, to what it was when the pass began; at the end of the
//            pass it is set to the current time, as the close would.
//   mapping  the pages are copied into a view of a file mapping of the open
//            file, made once and never flushed. The platform does not move
//            a file's time for writes through a view (the pages reach the
//            file system when it writes them back), so, as its documentation
//            tells such a writer, the time is set to the current time at the
//            end of each pass; during a pass it moves only as the file system
//            pleases (under Linux: when a page written back is written again).
//
// /memo makes a pair, a table and its memo file (a ".db" and its ".mb", or a
// table and its index), written as one transaction: each pass writes the new
// generation into the memo file first (all its /memopages pages, PAGES when
// not given), then into PATH, and only then rests (bursts) or goes on
// (nonstop). Both files are held open and written in the /write way; in
// close and mapping mode both times move together at the end of the pass.
//
// /record gets a line with each generation that stood whole (in both files of
// a pair): the one found (or created) at the start, then every pass
// completed.
//
// A missing or empty file is created at the generation of the pair's other
// file, or 1; an existing one is continued from the highest generation in
// it. The files are held open for reading and writing with read and write
// sharing, as a database engine holds its tables, and never flushed.
// Exit code 0; 1 when a file cannot be used; 2 for a bad command line.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/page_stamp.h"

namespace {

enum class WriteMode { kHandle, kClose, kMapping };

struct Options {
  const char* path = nullptr;
  uint32_t pages = 0;
  bool bursts = true;
  WriteMode write = WriteMode::kHandle;
  DWORD quietMs = 2000;
  DWORD pageMs = 0;
  DWORD forMs = 0;  // 0: no limit
  std::string stopFile;
  unsigned long passes = 0;  // 0: no limit
  std::string recordFile;
  std::string memo;        // "": a single table
  uint32_t memoPages = 0;  // 0: PAGES
};

bool ParseOptions(int argc, char** argv, Options& o) {
  if (argc < 4) return false;
  o.path = argv[1];
  o.pages = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  if (std::strcmp(argv[3], "bursts") == 0) o.bursts = true;
  else if (std::strcmp(argv[3], "nonstop") == 0) o.bursts = false;
  else return false;
  for (int i = 4; i < argc; ++i) {
    const char* arg = argv[i];
    const char* eq = std::strchr(arg, '=');
    if (arg[0] != '/' || !eq) return false;
    const std::string key(arg + 1, eq);
    const char* value = eq + 1;
    const unsigned long number = std::strtoul(value, nullptr, 10);
    if (key == "quiet") o.quietMs = static_cast<DWORD>(number);
    else if (key == "page") o.pageMs = static_cast<DWORD>(number);
    else if (key == "for") o.forMs = static_cast<DWORD>(number);
    else if (key == "stop") o.stopFile = value;
    else if (key == "passes") o.passes = number;
    else if (key == "record") o.recordFile = value;
    else if (key == "memo") o.memo = value;
    else if (key == "memopages") o.memoPages = static_cast<uint32_t>(number);
    else if (key == "write") {
      if (std::strcmp(value, "handle") == 0) o.write = WriteMode::kHandle;
      else if (std::strcmp(value, "close") == 0) o.write = WriteMode::kClose;
      else if (std::strcmp(value, "mapping") == 0) o.write = WriteMode::kMapping;
      else return false;
    } else {
      return false;
    }
  }
  if (o.memoPages == 0) o.memoPages = o.pages;
  return o.pages > 0 && (o.memo.empty() || o.memo != o.path);
}

// One file the writer keeps open as a database engine keeps its table.
struct LiveFile {
  std::string path;
  uint32_t pages = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE mapping = nullptr;
  unsigned char* view = nullptr;
  FILETIME held{};  // close mode: the time the file shows until the pass ends
};

bool Open(LiveFile& f) {
  f.file = CreateFileA(f.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f.file != INVALID_HANDLE_VALUE) return true;
  std::fprintf(stderr, "tvwriter: cannot open %s (%lu)\n", f.path.c_str(), GetLastError());
  return false;
}

// The view over the whole file, once it has its size.
bool Map(LiveFile& f) {
  f.mapping = CreateFileMappingA(f.file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  if (f.mapping) f.view = static_cast<unsigned char*>(MapViewOfFile(f.mapping, FILE_MAP_WRITE, 0, 0, 0));
  if (f.view) return true;
  std::fprintf(stderr, "tvwriter: cannot map %s (%lu)\n", f.path.c_str(), GetLastError());
  return false;
}

void Close(LiveFile& f) {
  if (f.view) UnmapViewOfFile(f.view);
  if (f.mapping) CloseHandle(f.mapping);
  if (f.file != INVALID_HANDLE_VALUE) CloseHandle(f.file);
  f = LiveFile{};
}

bool WriteThroughHandle(LiveFile& f, uint32_t index, const unsigned char* page) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(index) * static_cast<LONGLONG>(kStampPageSize);
  DWORD written = 0;
  return SetFilePointerEx(f.file, at, nullptr, FILE_BEGIN) &&
         WriteFile(f.file, page, static_cast<DWORD>(kStampPageSize), &written, nullptr) && written == kStampPageSize;
}

bool WritePage(LiveFile& f, WriteMode mode, uint32_t index, const unsigned char* page) {
  if (mode == WriteMode::kMapping) {
    std::memcpy(f.view + static_cast<size_t>(index) * kStampPageSize, page, kStampPageSize);
    return true;
  }
  if (!WriteThroughHandle(f, index, page)) return false;
  return mode != WriteMode::kClose || SetFileTime(f.file, nullptr, nullptr, &f.held);
}

// One file's part of a pass: every page in order, each a write of its own.
bool WritePages(LiveFile& f, WriteMode mode, const Options& o, uint32_t generation) {
  unsigned char page[kStampPageSize];
  for (uint32_t k = 0; k < f.pages; ++k) {
    StampPage(generation, k, f.pages, page);
    if (!WritePage(f, mode, k, page)) {
      std::fprintf(stderr, "tvwriter: writing page %lu of %s failed (%lu)\n", static_cast<unsigned long>(k),
                   f.path.c_str(), GetLastError());
      return false;
    }
    if (o.pageMs) Sleep(o.pageMs);
  }
  return true;
}

// One pass over the files in order (the memo file first). In close mode
// their times are held from its start to its end; in close and mapping mode
// they move at its end.
bool WritePass(std::vector<LiveFile>& files, const Options& o, uint32_t generation) {
  if (o.write == WriteMode::kClose) {
    for (LiveFile& f : files)
      if (!GetFileTime(f.file, nullptr, nullptr, &f.held)) return false;
  }
  for (LiveFile& f : files)
    if (!WritePages(f, o.write, o, generation)) return false;
  if (o.write != WriteMode::kHandle) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    for (LiveFile& f : files)
      if (!SetFileTime(f.file, nullptr, nullptr, &now)) return false;
  }
  return true;
}

// What a file holds as the writer begins: its generation (0 when empty) and
// whether it is whole; false when it is no page-stamped file of its size.
bool Found(LiveFile& f, uint32_t* generation, bool* whole) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(f.file, &size)) return false;
  *generation = 0;
  *whole = false;
  if (size.QuadPart == 0) return true;
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!ReadFile(f.file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size())
    return false;
  const PageStamps stamps = ReadStamps(bytes);
  if (stamps.kind == StampKind::kDamaged || stamps.pages != f.pages) {
    std::fprintf(stderr, "tvwriter: %s is no file of %lu stamped pages (%s)\n", f.path.c_str(),
                 static_cast<unsigned long>(f.pages), DescribeStamps(stamps).c_str());
    return false;
  }
  *generation = stamps.Generation();
  *whole = stamps.kind == StampKind::kWhole;
  return true;
}

// The generation the files hold now, an empty one created at the other's (or
// at 1); 0 when a file cannot be used. whole: every file holds it whole.
uint32_t StartingGeneration(std::vector<LiveFile>& files, bool* whole) {
  std::vector<uint32_t> found(files.size());
  std::vector<bool> wholeFound(files.size());
  uint32_t generation = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    bool w = false;
    if (!Found(files[i], &found[i], &w)) return 0;
    wholeFound[i] = w;
    generation = std::max(generation, found[i]);
  }
  if (generation == 0) generation = 1;
  *whole = true;
  for (size_t i = 0; i < files.size(); ++i) {
    // A new file takes its size through the handle, whatever the mode: a
    // mapping cannot grow it, and a size change moves the time anyway.
    if (found[i] == 0 && !WritePages(files[i], WriteMode::kHandle, Options{}, generation)) return 0;
    if (found[i] != 0 && (!wholeFound[i] || found[i] != generation)) *whole = false;
  }
  return generation;
}

void Record(const Options& o, uint32_t generation) {
  if (o.recordFile.empty()) return;
  HANDLE file = CreateFileA(o.recordFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // One write per line, so a reader sees a line whole or not at all.
  const std::string line = std::to_string(generation) + "\r\n";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

bool StopAsked(const Options& o, ULONGLONG started, unsigned long passes) {
  if (o.passes && passes >= o.passes) return true;
  if (o.forMs && GetTickCount64() - started >= o.forMs) return true;
  return !o.stopFile.empty() && GetFileAttributesA(o.stopFile.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Waits out the quiet pause, ending early when a stop is asked.
void QuietPause(const Options& o, ULONGLONG started, unsigned long passes) {
  const ULONGLONG until = GetTickCount64() + o.quietMs;
  while (GetTickCount64() < until && !StopAsked(o, started, passes)) Sleep(10);
}

int Run(std::vector<LiveFile>& files, const Options& o) {
  for (LiveFile& f : files)
    if (!Open(f)) return 1;
  bool whole = false;
  uint32_t generation = StartingGeneration(files, &whole);
  if (generation == 0) return 1;
  if (o.write == WriteMode::kMapping) {
    for (LiveFile& f : files)
      if (!Map(f)) return 1;
  }
  if (whole) Record(o, generation);

  const ULONGLONG started = GetTickCount64();
  unsigned long passes = 0;
  while (!StopAsked(o, started, passes)) {
    if (!WritePass(files, o, ++generation)) return 1;
    ++passes;
    Record(o, generation);
    if (o.bursts) QuietPause(o, started, passes);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: tvwriter PATH PAGES bursts|nonstop [/quiet=MS] [/page=MS] [/for=MS] [/stop=FILE] "
                 "[/passes=N] [/record=FILE] [/write=handle|close|mapping] [/memo=PATH [/memopages=N]]\n");
    return 2;
  }
  // The memo file first: a pass writes it before the table.
  std::vector<LiveFile> files;
  if (!o.memo.empty()) files.push_back(LiveFile{o.memo, o.memoPages});
  files.push_back(LiveFile{o.path, o.pages});
  const int code = Run(files, o);
  for (LiveFile& f : files) Close(f);
  return code;
}
