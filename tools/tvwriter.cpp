// tvwriter.exe PATH PAGES MODE [/quiet=MS] [/page=MS] [/for=MS] [/stop=FILE]
//              [/passes=N] [/record=FILE]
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
// /record gets a line with each generation that stood whole in the file: the
// one found (or created) at the start, then every pass completed.
//
// A missing or empty file is created at generation 1; an existing one is
// continued from the highest generation in it. The file is held open for
// reading and writing with read and write sharing, as a database engine
// holds its table, and never flushed.
// Exit code 0; 1 when the file cannot be used; 2 for a bad command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/page_stamp.h"

namespace {

struct Options {
  const char* path = nullptr;
  uint32_t pages = 0;
  bool bursts = true;
  DWORD quietMs = 2000;
  DWORD pageMs = 0;
  DWORD forMs = 0;  // 0: no limit
  std::string stopFile;
  unsigned long passes = 0;  // 0: no limit
  std::string recordFile;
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
    else return false;
  }
  return o.pages > 0;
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

// One pass: every page in order, each a write at its own offset.
bool WritePass(HANDLE file, const Options& o, uint32_t generation) {
  unsigned char page[kStampPageSize];
  for (uint32_t k = 0; k < o.pages; ++k) {
    StampPage(generation, k, o.pages, page);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(k) * static_cast<LONGLONG>(kStampPageSize);
    DWORD written = 0;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
        !WriteFile(file, page, static_cast<DWORD>(sizeof page), &written, nullptr) || written != sizeof page) {
      std::fprintf(stderr, "tvwriter: writing page %lu failed (%lu)\n", static_cast<unsigned long>(k), GetLastError());
      return false;
    }
    if (o.pageMs) Sleep(o.pageMs);
  }
  return true;
}

// The generation the file holds now, creating it at 1 when it is new; 0
// when it is no page-stamped file of this size.
uint32_t StartingGeneration(HANDLE file, const Options& o, bool* whole) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return 0;
  if (size.QuadPart == 0) {
    *whole = true;
    return WritePass(file, o, 1) ? 1 : 0;
  }
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size()) return 0;
  const PageStamps stamps = ReadStamps(bytes);
  if (stamps.kind == StampKind::kDamaged || stamps.pages != o.pages) {
    std::fprintf(stderr, "tvwriter: %s is no file of %lu stamped pages (%s)\n", o.path,
                 static_cast<unsigned long>(o.pages), DescribeStamps(stamps).c_str());
    return 0;
  }
  *whole = stamps.kind == StampKind::kWhole;
  return stamps.Generation();
}

// Waits out the quiet pause, ending early when a stop is asked.
void QuietPause(const Options& o, ULONGLONG started, unsigned long passes) {
  const ULONGLONG until = GetTickCount64() + o.quietMs;
  while (GetTickCount64() < until && !StopAsked(o, started, passes)) Sleep(10);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: tvwriter PATH PAGES bursts|nonstop [/quiet=MS] [/page=MS] [/for=MS] [/stop=FILE] "
                 "[/passes=N] [/record=FILE]\n");
    return 2;
  }
  HANDLE file = CreateFileA(o.path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "tvwriter: cannot open %s (%lu)\n", o.path, GetLastError());
    return 1;
  }
  bool whole = false;
  uint32_t generation = StartingGeneration(file, o, &whole);
  if (generation == 0) {
    CloseHandle(file);
    return 1;
  }
  if (whole) Record(o, generation);

  const ULONGLONG started = GetTickCount64();
  unsigned long passes = 0;
  while (!StopAsked(o, started, passes)) {
    if (!WritePass(file, o, ++generation)) {
      CloseHandle(file);
      return 1;
    }
    ++passes;
    Record(o, generation);
    if (o.bursts) QuietPause(o, started, passes);
  }
  CloseHandle(file);
  return 0;
}
