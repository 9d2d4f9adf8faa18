// bench_peers.exe: the Win32 peers the backup engine is measured against.
//
//   naive  SRC DST   mirror: per source file one open of its copy to read the
//                    last-write time, CopyFileA when the source is newer
//   floor  SRC DST   only enumerate the sources and open each copy once (the
//                    least any one-open-per-file method can cost)
//   attrs  SRC DST   enumerate and read each copy's times with
//                    GetFileAttributesExA (no open)
//   enum   SRC       enumerate the sources only
//   lists  SRC DST   list every source directory and every destination
//                    directory once (FindFirstFileA/FindNextFileA), nothing
//                    else: the floor of a pass that reads the copies' times
//                    from listings
//   noop             nothing (the cost of starting a process)
//   launch CMD...    start CMD, wait for it and time it (for Wine's xcopy)
//
// The mirrors walk SRC recursively and create missing directories of DST.
// Output, one line: elapsed_s=... files=... copied=... failed=... peak_ws_kb=...
// (the peak working set shows what Wine itself keeps for the searches).
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum Mode { kNaive, kFloor, kAttrs, kEnum, kLists };

struct Counts {
  long files = 0;
  long copied = 0;
  long failed = 0;
};

uint64_t AsNumber(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// Last-write time of a copy through one open; 0 when it cannot be opened.
uint64_t TimeByOpen(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  FILETIME written{};
  const BOOL ok = GetFileTime(file, nullptr, nullptr, &written);
  CloseHandle(file);
  return ok ? AsNumber(written) : 0;
}

uint64_t TimeByAttributes(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return AsNumber(data.ftLastWriteTime);
}

// Reads every entry of dir once and keeps nothing (a listed pass keeps a
// map; the floor does not).
void ListOnce(const std::string& dir) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  while (FindNextFileA(search, &entry)) {
  }
  FindClose(search);
}

void Walk(Mode mode, const std::string& src, const std::string& dst, Counts& counts) {
  if (mode == kLists) ListOnce(dst);
  if (mode == kNaive && !CreateDirectoryA(dst.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    std::fprintf(stderr, "cannot create %s (%lu)\n", dst.c_str(), GetLastError());
    ++counts.failed;
    return;
  }
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((src + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (entry.cFileName[0] == '.') continue;
    const std::string from = src + "\\" + entry.cFileName;
    const std::string to = dst + "\\" + entry.cFileName;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      Walk(mode, from, to, counts);
      continue;
    }
    ++counts.files;
    switch (mode) {
      case kEnum:
      case kLists:
        break;
      case kFloor:
        TimeByOpen(to);
        break;
      case kAttrs:
        TimeByAttributes(to);
        break;
      case kNaive:
        if (AsNumber(entry.ftLastWriteTime) > TimeByOpen(to)) {
          if (CopyFileA(from.c_str(), to.c_str(), FALSE)) {
            ++counts.copied;
          } else {
            std::fprintf(stderr, "copy %s failed (%lu)\n", to.c_str(), GetLastError());
            ++counts.failed;
          }
        }
        break;
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

double Seconds(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

// The command line after the first two words (program and "launch"), as typed.
const char* TailAfterTwoWords(const char* line) {
  for (int word = 0; word < 2; ++word) {
    while (*line == ' ' || *line == '\t') ++line;
    bool quoted = false;
    while (*line && (quoted || (*line != ' ' && *line != '\t'))) {
      if (*line == '"') quoted = !quoted;
      ++line;
    }
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

int Launch() {
  std::string command = TailAfterTwoWords(GetCommandLineA());
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "cannot start %s (%lu)\n", command.c_str(), GetLastError());
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  const double elapsed = Seconds(start);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::fflush(stdout);
  std::fprintf(stderr, "launch_elapsed_s=%.4f exit=%lu\n", elapsed, code);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "noop") == 0) return 0;
  if (argc >= 3 && std::strcmp(argv[1], "launch") == 0) return Launch();

  Mode mode;
  if (argc == 4 && std::strcmp(argv[1], "naive") == 0) mode = kNaive;
  else if (argc == 4 && std::strcmp(argv[1], "floor") == 0) mode = kFloor;
  else if (argc == 4 && std::strcmp(argv[1], "attrs") == 0) mode = kAttrs;
  else if (argc == 3 && std::strcmp(argv[1], "enum") == 0) mode = kEnum;
  else if (argc == 4 && std::strcmp(argv[1], "lists") == 0) mode = kLists;
  else {
    std::fprintf(stderr, "usage: bench_peers naive|floor|attrs|lists SRC DST | enum SRC | noop | launch CMD...\n");
    return 2;
  }
  Counts counts;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  Walk(mode, argv[2], argc == 4 ? argv[3] : "", counts);
  const double elapsed = Seconds(start);
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  std::printf("elapsed_s=%.4f files=%ld copied=%ld failed=%ld peak_ws_kb=%llu\n", elapsed, counts.files,
              counts.copied, counts.failed, static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024));
  return counts.failed == 0 ? 0 : 3;
}
