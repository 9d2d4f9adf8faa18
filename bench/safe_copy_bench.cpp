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
//   engine  what a backup scan does: one listing of DSTDIR per pass answers
//           whether each copy exists (and its attributes), then the
//           product's SafeCopyFileOver
//   renamed as staged, but the temporary file is renamed over the final name
//           through its own handle (SetFileInformationByHandle), which skips
//           the look-up of the final name that MoveFileEx makes first
// A "+attrs" suffix first reads the final name's times with
// GetFileAttributesExA, as a newer-only copy must for every file it meets.
// "engine-quiet" and "engine-flush" are the engine's road with that one rule
// switched off (the source compared before and after its copy; the flush
// before the replace), to show what each rule costs per copied file.
// Output, one line: new_s=... replace_s=... first_ms=... last_ms=... files=...
// first_ms and last_ms are the mean times per new file of the first and last
// tenth of the files: under Wine a new name costs more as the directory grows.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backup/copy.h"
#include "platform/safe_copy.h"

namespace {

enum Method { kPlain, kSafe, kEngine, kStaged, kRenamed };

// Renames an open file over target (replacing it) through the handle.
bool RenameByHandle(HANDLE file, const std::string& target) {
  wchar_t wide[MAX_PATH + 1];
  const int length = MultiByteToWideChar(CP_ACP, 0, target.c_str(), -1, wide, MAX_PATH + 1);
  if (length <= 0) return false;
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + sizeof(wchar_t) * length);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(sizeof(wchar_t) * (length - 1));
  std::memcpy(info->FileName, wide, sizeof(wchar_t) * length);
  return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

// The product's copies stage through one area for the whole bench, as a run does.
StagingArea staging;

// The destination as the engine's scan lists it, once per pass.
DirectoryListing listed;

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
      return SafeCopyFile(staging, from.c_str(), to.c_str()) == ERROR_SUCCESS;
    case kEngine: {
      const FileLook* found = FindListed(listed, name.c_str());
      const DWORD attributes = found ? found->attributes : INVALID_FILE_ATTRIBUTES;
      return SafeCopyFileOver(staging, from.c_str(), to.c_str(), attributes) == ERROR_SUCCESS;
    }
    case kStaged: {
      const std::string temp = stage + "\\." + name + ".tvpart";
      if (CopyFileA(from.c_str(), temp.c_str(), FALSE) &&
          MoveFileExA(temp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return true;
      }
      DeleteFileA(temp.c_str());
      return false;
    }
    case kRenamed: {
      const std::string temp = stage + "\\." + name + ".tvpart";
      if (!CopyFileA(from.c_str(), temp.c_str(), FALSE)) return false;
      HANDLE file = CreateFileA(temp.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      const bool moved = file != INVALID_HANDLE_VALUE && RenameByHandle(file, to);
      const DWORD cause = GetLastError();
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      if (!moved) DeleteFileA(temp.c_str());
      SetLastError(cause);
      return moved;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Method method;
  std::string name = argc == 4 ? argv[1] : "";
  const bool checkFirst = name.size() > 6 && name.compare(name.size() - 6, 6, "+attrs") == 0;
  if (checkFirst) name.resize(name.size() - 6);
  CopyRules rules;
  if (name == "engine-quiet") rules.wholeVersion = false;
  if (name == "engine-flush") rules.flushBeforeRename = false;
  SetCopyRules(rules);
  if (name == "plain") method = kPlain;
  else if (name == "safe") method = kSafe;
  else if (name == "engine" || name == "engine-quiet" || name == "engine-flush") method = kEngine;
  else if (name == "staged") method = kStaged;
  else if (name == "renamed") method = kRenamed;
  else {
    std::fprintf(stderr, "usage: bench_safecopy plain|safe|engine|engine-quiet|engine-flush|staged|renamed[+attrs] SRCDIR DSTDIR\n");
    return 2;
  }
  const std::string src = argv[2];
  const std::string dst = argv[3];
  const std::string stage = dst + ".stage";
  if (!CreateDirectoryA(dst.c_str(), nullptr) ||
      ((method == kStaged || method == kRenamed) && !CreateDirectoryA(stage.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)) {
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
    if (method == kEngine) listed = ListDirectory(dst);
    for (size_t i = 0; i < names.size(); ++i) {
      const double t0 = Now();
      if (checkFirst) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        GetFileAttributesExA((dst + "\\" + names[i]).c_str(), GetFileExInfoStandard, &data);
      }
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
  ReleaseStaging(staging);
  return 0;
}
