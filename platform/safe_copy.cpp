#include "platform/safe_copy.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/error_code.h"
#include "platform/paths.h"

namespace {

// The working directory that takes the copy before it replaces the
// destination: beside the destination's directory, so on the same volume,
// and small, so creating a file in it is cheap (under Wine every new name in
// a directory costs a read of the whole directory, and backup directories
// hold thousands of files). Its name begins with "." like the temporary
// names, so no scan, listing or pruning ever counts it.
constexpr char kStageDir[] = ".tvstage";
// What every temporary name looks like, in a staging directory or beside.
constexpr char kTemporaryPattern[] = ".*.tvpart";

// "dir\" of a path (with its backslash), or "" without one.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The staging directory of a destination directory, "" when it has no
// parent to stage in (a drive's root).
std::string StageDirOf(const std::string& destinationDir) {
  if (destinationDir.empty()) return std::string();
  const std::string parent = DirectoryOf(destinationDir);
  if (parent.empty()) return std::string();
  return parent + kStageDir;
}

// The staging directory for a destination file.
std::string StageDirFor(const std::string& destination) {
  std::string dir = DirectoryOf(destination);
  if (dir.size() < 2) return std::string();
  dir.pop_back();  // the destination's directory without its backslash
  return StageDirOf(dir);
}

// The temporary files copies of this process are writing now. A release runs
// at the end of one run while another (a copy-back beside a backup) may be
// staging in the same place: its file in progress is not a left-over.
std::mutex inFlightLock;
std::set<std::string> inFlight;

struct InFlight {
  explicit InFlight(const std::string& path) : path(path) {
    std::lock_guard<std::mutex> hold(inFlightLock);
    inFlight.insert(path);
  }
  ~InFlight() {
    std::lock_guard<std::mutex> hold(inFlightLock);
    inFlight.erase(path);
  }
  std::string path;
};

bool IsInFlight(const std::string& path) {
  std::lock_guard<std::mutex> hold(inFlightLock);
  return inFlight.count(path) != 0;
}

// Creating each staging directory once per run keeps a copy from paying for
// a directory creation and removal.
bool EnsureStageDir(StagingArea& staging, const std::string& stage, bool recreate) {
  if (!recreate && staging.stageDirs.count(stage)) return true;
  if (!CreateDirectoryA(stage.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  staging.stageDirs.insert(stage);
  return true;
}

bool Fits(const std::string& path, unsigned outSize) { return FitsPath(path) && path.size() + 1 <= outSize; }

// The temporary name in the destination's own directory, the way of a
// destination that cannot be staged (and the fallback of an over-long name).
std::string BesideName(const std::string& destination) {
  const std::string dir = DirectoryOf(destination);
  const std::string name = destination.substr(dir.size());
  std::string temp = dir + "." + name + ".tvpart";
  if (!FitsPath(temp)) {
    // Long names get a short hashed one, still unique per destination file.
    unsigned long hash = 5381;
    for (unsigned char c : name) hash = hash * 33 + c;
    char shortName[32];
    std::snprintf(shortName, sizeof shortName, ".tv%08lx.tvpart", hash & 0xffffffffUL);
    temp = dir + shortName;
  }
  return temp;
}

DWORD CopyToTemp(const char* source, const char* temp) {
  if (CopyFileA(source, temp, FALSE)) return ERROR_SUCCESS;
  const DWORD code = FailureCode();
  if (code != ERROR_ACCESS_DENIED) return code;
  // A left-over from an interrupted copy may be read-only (attributes travel
  // with the copy): clear it and try once more. Only then, since each
  // look-up of a name that does not exist costs a directory read.
  SetFileAttributesA(temp, FILE_ATTRIBUTE_NORMAL);
  return CopyFileA(source, temp, FALSE) ? ERROR_SUCCESS : FailureCode();
}

// Removes the temporary file of a failed copy and hands the cause on.
DWORD Discard(const char* temp, DWORD cause) {
  SetFileAttributesA(temp, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(temp);
  return cause;
}

// The replace is refused with "access denied" also when another program
// holds the destination open. The platform's own copy says "sharing
// violation" then, and so do we: the operator is to look for the program
// that holds the file, not at the permissions.
DWORD ReplaceFailure(const char* destination, DWORD cause) {
  if (cause != ERROR_ACCESS_DENIED) return cause;
  HANDLE probe = CreateFileA(destination, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return cause;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : cause;
}

// The system's own form of a drive or share path, which the rename through
// a handle takes; "" for any other form (the move by names handles it).
std::wstring SystemPathOf(const char* path) {
  std::string system;
  if (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\')
    system = std::string("\\??\\") + path;
  else if (path[0] == '\\' && path[1] == '\\' && path[2] != '?' && path[2] != '.')
    system = std::string("\\??\\UNC\\") + (path + 2);
  if (system.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_ACP, 0, system.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, system.c_str(), -1, wide.data(), length);
  wide.pop_back();
  return wide;
}

// Renames temp over destination through temp's own handle. The move by names
// first looks the final name up, and under Wine a name that does not exist
// yet costs a read of the whole directory; the rename does without it.
bool RenameThroughHandle(const char* temp, const char* destination) {
  const std::wstring target = SystemPathOf(destination);
  if (target.empty()) return false;
  HANDLE file = CreateFileA(temp, DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, target.c_str(), nameBytes + sizeof(wchar_t));
  const BOOL renamed =
      SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size()));
  CloseHandle(file);
  return renamed != 0;
}

// Replaces destination with temp in one step. Where the rename through the
// handle is refused, for whatever reason, the move by names is made, and its
// failure is the one reported: the causes stay those the move gives.
DWORD ReplaceWith(const char* temp, const char* destination) {
  if (RenameThroughHandle(temp, destination)) return ERROR_SUCCESS;
  if (MoveFileExA(temp, destination, MOVEFILE_REPLACE_EXISTING)) return ERROR_SUCCESS;
  return ReplaceFailure(destination, FailureCode());
}

// Copies into temp, then replaces destination with it in one step.
DWORD CopyThrough(const char* source, const char* temp, const char* destination) {
  const InFlight making(temp);
  const DWORD copied = CopyToTemp(source, temp);
  if (copied != ERROR_SUCCESS) return Discard(temp, copied);
  const DWORD replaced = ReplaceWith(temp, destination);
  return replaced == ERROR_SUCCESS ? ERROR_SUCCESS : Discard(temp, replaced);
}

DWORD CopyBeside(StagingArea& staging, const char* source, const std::string& temp, const char* destination) {
  std::string dir = DirectoryOf(destination);
  if (!dir.empty()) dir.pop_back();
  staging.besideDirs.insert(dir);
  return CopyThrough(source, temp.c_str(), destination);
}

// Deletes every temporary file in dir but those being written now. False
// when dir is not there at all.
bool SweepTemporaryFiles(const std::string& dir) {
  std::string pattern;
  if (dir.empty() || !JoinPath(dir, kTemporaryPattern, pattern)) return false;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_PATH_NOT_FOUND;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string path;
    if (!JoinPath(dir, entry.cFileName, path) || IsInFlight(path)) continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());  // one another program holds open stays for a later run
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return true;
}

// A staging directory that is not there is not removed: under Wine the
// look-up of a missing name reads its whole parent, here a directory of
// tables or snapshots.
void SweepStageDir(const std::string& stage) {
  if (SweepTemporaryFiles(stage)) RemoveDirectoryA(stage.c_str());  // stays while something is left in it
}

}  // namespace

bool SafeCopyTempName(const char* destination, char* out, unsigned outSize) {
  const std::string stage = StageDirFor(destination);
  std::string temp;
  // Inside the staging directory the file keeps the temporary form of its
  // name too, so a left-over of a crash is never taken for a table.
  if (!stage.empty()) temp = stage + "\\." + (destination + DirectoryOf(destination).size()) + ".tvpart";
  if (temp.empty() || !FitsPath(temp)) temp = BesideName(destination);
  if (!Fits(temp, outSize)) return false;
  std::memcpy(out, temp.c_str(), temp.size() + 1);
  return true;
}

DWORD SafeCopyFile(StagingArea& staging, const char* source, const char* destination) {
  // The path-length test is made once, in SafeCopyFileOver.
  return SafeCopyFileOver(staging, source, destination, GetFileAttributesA(destination));
}

DWORD SafeCopyFileOver(StagingArea& staging, const char* source, const char* destination, DWORD existing) {
  if (!FitsPath(destination) || !FitsPath(source)) return ERROR_FILENAME_EXCED_RANGE;
  // The platform's copy refuses to overwrite a read-only file, and so do we:
  // the final move would replace it on some systems, silently undoing the
  // protection the attribute gives that copy.
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) return ERROR_ACCESS_DENIED;
  char temp[MAX_PATH + 1];
  if (!SafeCopyTempName(destination, temp, sizeof temp)) return ERROR_FILENAME_EXCED_RANGE;
  const std::string stage = StageDirFor(destination);
  const bool staged = !stage.empty() && std::strncmp(temp, stage.c_str(), stage.size()) == 0;
  if (!staged) return CopyBeside(staging, source, temp, destination);

  if (!EnsureStageDir(staging, stage, false)) {
    // No room to stage beside the directory (no access there): copy beside
    // the destination instead.
    return CopyBeside(staging, source, BesideName(destination), destination);
  }
  const DWORD copied = CopyThrough(source, temp, destination);
  // Released by another run in the meantime: make it again once.
  if (copied != ERROR_PATH_NOT_FOUND || !EnsureStageDir(staging, stage, true)) return copied;
  return CopyThrough(source, temp, destination);
}

void ReleaseStaging(StagingArea& staging) {
  for (const std::string& stage : staging.stageDirs) SweepStageDir(stage);
  for (const std::string& dir : staging.besideDirs) SweepTemporaryFiles(dir);
  staging = StagingArea{};
}

void SweepStagingFor(const std::string& destinationDir) {
  const std::string stage = StageDirOf(destinationDir);
  if (!stage.empty() && FitsPath(stage)) SweepStageDir(stage);
}
