#include "platform/safe_copy.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/shell.h"

namespace {

// The working directory that takes the copy before it replaces the
// destination: beside the destination's directory, so on the same volume,
// and small, so creating a file in it is cheap (under Wine every new name in
// a directory costs a read of the whole directory, and backup directories
// hold thousands of files). Its name begins with "." like the temporary
// names, so no scan, listing or pruning ever counts it.
constexpr char kStageDir[] = ".tvstage";

// "dir\" of a path (with its backslash), or "" without one.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The staging directory for a destination, "" when the destination's
// directory has no parent to stage in (a drive's root).
std::string StageDirFor(const std::string& destination) {
  std::string dir = DirectoryOf(destination);
  if (dir.size() < 2) return std::string();
  dir.pop_back();  // the destination's directory without its backslash
  const std::string parent = DirectoryOf(dir);
  if (parent.empty()) return std::string();
  return parent + kStageDir;
}

// The staging directories made since the last release: creating each once per
// run keeps a copy from paying for a directory creation and removal.
std::mutex stagedLock;
std::set<std::string> stagedDirs;

bool EnsureStageDir(const std::string& stage, bool recreate) {
  {
    std::lock_guard<std::mutex> hold(stagedLock);
    if (!recreate && stagedDirs.count(stage)) return true;
  }
  if (!CreateDirectoryA(stage.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  std::lock_guard<std::mutex> hold(stagedLock);
  stagedDirs.insert(stage);
  return true;
}

bool Fits(const std::string& path, unsigned outSize) { return path.size() <= kMaxPath && path.size() + 1 <= outSize; }

// The temporary name in the destination's own directory, the way of a
// destination that cannot be staged (and the fallback of an over-long name).
std::string BesideName(const std::string& destination) {
  const std::string dir = DirectoryOf(destination);
  const std::string name = destination.substr(dir.size());
  std::string temp = dir + "." + name + ".tvpart";
  if (temp.size() > kMaxPath) {
    // Long names get a short hashed one, still unique per destination file.
    unsigned long hash = 5381;
    for (unsigned char c : name) hash = hash * 33 + c;
    char shortName[32];
    std::snprintf(shortName, sizeof shortName, ".tv%08lx.tvpart", hash & 0xffffffffUL);
    temp = dir + shortName;
  }
  return temp;
}

bool CopyToTemp(const char* source, const char* temp) {
  BOOL copied = CopyFileA(source, temp, FALSE);
  if (!copied && GetLastError() == ERROR_ACCESS_DENIED) {
    // A left-over from an interrupted copy may be read-only (attributes
    // travel with the copy): clear it and try once more. Only then, since
    // each look-up of a name that does not exist costs a directory read.
    SetFileAttributesA(temp, FILE_ATTRIBUTE_NORMAL);
    copied = CopyFileA(source, temp, FALSE);
  }
  return copied != FALSE;
}

// Copies into temp, then replaces destination with it in one step. On
// failure the temporary file goes and the cause stays the last error.
bool CopyThrough(const char* source, const char* temp, const char* destination) {
  if (CopyToTemp(source, temp) && MoveFileExA(temp, destination, MOVEFILE_REPLACE_EXISTING)) return true;
  const DWORD cause = GetLastError();
  SetFileAttributesA(temp, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(temp);
  SetLastError(cause);
  return false;
}

}  // namespace

bool SafeCopyTempName(const char* destination, char* out, unsigned outSize) {
  const std::string stage = StageDirFor(destination);
  std::string temp;
  // Inside the staging directory the file keeps the temporary form of its
  // name too, so a left-over of a crash is never taken for a table.
  if (!stage.empty()) temp = stage + "\\." + (destination + DirectoryOf(destination).size()) + ".tvpart";
  if (temp.empty() || temp.size() > kMaxPath) temp = BesideName(destination);
  if (!Fits(temp, outSize)) return false;
  std::memcpy(out, temp.c_str(), temp.size() + 1);
  return true;
}

bool SafeCopyFile(const char* source, const char* destination) {
  // The path-length test is made once, in SafeCopyFileOver.
  return SafeCopyFileOver(source, destination, GetFileAttributesA(destination));
}

bool SafeCopyFileOver(const char* source, const char* destination, DWORD existing) {
  if (std::strlen(destination) > kMaxPath || std::strlen(source) > kMaxPath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  // The platform's copy refuses to overwrite a read-only file, and so do we:
  // the final move would replace it on some systems, silently undoing the
  // protection the attribute gives that copy.
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  char temp[MAX_PATH + 1];
  if (!SafeCopyTempName(destination, temp, sizeof temp)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  const std::string stage = StageDirFor(destination);
  const bool staged = !stage.empty() && std::strncmp(temp, stage.c_str(), stage.size()) == 0;
  if (!staged) return CopyThrough(source, temp, destination);

  if (!EnsureStageDir(stage, false)) {
    // No room to stage beside the directory (no access there): copy beside
    // the destination instead.
    const std::string beside = BesideName(destination);
    return CopyThrough(source, beside.c_str(), destination);
  }
  if (CopyThrough(source, temp, destination)) return true;
  // Released by another thread's run in the meantime: make it again once.
  if (GetLastError() != ERROR_PATH_NOT_FOUND || !EnsureStageDir(stage, true)) return false;
  return CopyThrough(source, temp, destination);
}

void ReleaseStagingDirectories() {
  std::set<std::string> made;
  {
    std::lock_guard<std::mutex> hold(stagedLock);
    made.swap(stagedDirs);
  }
  // A directory still holding something (a copy in progress elsewhere, a
  // crash's left-over) simply stays.
  for (const std::string& dir : made) RemoveDirectoryA(dir.c_str());
}
