// bench_safecopy.exe: what the fail-safe copy costs against a plain copy.
//
//   bench_safecopy METHOD SRCDIR DSTDIR
//
// Copies every file of SRCDIR into DSTDIR (which should not exist yet) and
// then once more over the copies just made, with one of
//   plain   CopyFileA straight onto the final name
//   safe    the product's SafeCopyFile (temporary name beside the final one,
//           then one replacing move)
//   staged  the same two steps with the temporary file in a small working
//           directory beside DSTDIR, so the large directory sees only the move
// Output, one line: new_s=... replace_s=... first_ms=... last_ms=... files=...
// first_ms and last_ms are the mean times per new file of the first and last
// tenth of the files: under Wine a new name costs more as the directory grows.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/safe_copy.h"

namespace {

enum Method { kPlain, kSafe, kStaged };

double Now() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return double(now.QuadPart) / double(frequency.QuadPart);
}

bool CopyOne(Method method, const std::string& from, const std::string& to, const std::string& stage,
             const std::string& name) {
  switch (method) {
    case kPlain:
      return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
    case kSafe:
      return SafeCopyFile(from.c_str(), to.c_str());
    case kStaged: {
      const std::string temp = stage + "\\." + name + ".tvpart";
      if (CopyFileA(from.c_str(), temp.c_str(), FALSE) &&
          MoveFileExA(temp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return true;
      }
      DeleteFileA(temp.c_str());
      return false;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Method method;
  if (argc == 4 && std::strcmp(argv[1], "plain") == 0) method = kPlain;
  else if (argc == 4 && std::strcmp(argv[1], "safe") == 0) method = kSafe;
  else if (argc == 4 && std::strcmp(argv[1], "staged") == 0) method = kStaged;
  else {
    std::fprintf(stderr, "usage: bench_safecopy plain|safe|staged SRCDIR DSTDIR\n");
    return 2;
  }
  const std::string src = argv[2];
  const std::string dst = argv[3];
  const std::string stage = dst + ".stage";
  if (!CreateDirectoryA(dst.c_str(), nullptr) ||
      (method == kStaged && !CreateDirectoryA(stage.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)) {
    std::fprintf(stderr, "cannot create %s (%lu)\n", dst.c_str(), GetLastError());
    return 1;
  }

  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((src + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot list %s (%lu)\n", src.c_str(), GetLastError());
    return 1;
  }
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  if (names.size() < 10) {
    std::fprintf(stderr, "too few files in %s\n", src.c_str());
    return 1;
  }

  const size_t tenth = names.size() / 10;
  std::vector<double> perFile(names.size());
  double replaceSeconds = 0;
  double newSeconds = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const double passStart = Now();
    for (size_t i = 0; i < names.size(); ++i) {
      const double t0 = Now();
      if (!CopyOne(method, src + "\\" + names[i], dst + "\\" + names[i], stage, names[i])) {
        std::fprintf(stderr, "copy of %s failed (%lu)\n", names[i].c_str(), GetLastError());
        return 1;
      }
      if (pass == 0) perFile[i] = Now() - t0;
    }
    (pass == 0 ? newSeconds : replaceSeconds) = Now() - passStart;
  }
  double first = 0, last = 0;
  for (size_t i = 0; i < tenth; ++i) {
    first += perFile[i];
    last += perFile[names.size() - 1 - i];
  }
  std::printf("new_s=%.4f replace_s=%.4f first_ms=%.3f last_ms=%.3f files=%zu\n", newSeconds, replaceSeconds,
              first * 1000 / double(tenth), last * 1000 / double(tenth), names.size());
  return 0;
}
