#include "platform/safe_copy.h"

#include <windows.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/error_code.h"
#include "platform/paths.h"

namespace {

std::atomic<unsigned long> attempts{0};
std::atomic<bool> checkWholeVersion{true};
std::atomic<bool> flushBeforeRename{true};
std::atomic<unsigned> waitBudgetMs{kQuietWaitBudgetMs};

// A source as a look at its attributes finds it.
struct SourceState {
  DWORD code = ERROR_SUCCESS;  // why it could not be looked at
  uint64_t size = 0;
  FILETIME written{};
};

SourceState StateOf(const char* path) {
  SourceState state;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
    state.code = FailureCode();
    return state;
  }
  state.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  state.written = data.ftLastWriteTime;
  return state;
}

bool SameTime(const FILETIME& a, const FILETIME& b) { return CompareFileTime(&a, &b) == 0; }
bool Same(const SourceState& a, const SourceState& b) {
  return a.code == ERROR_SUCCESS && b.code == ERROR_SUCCESS && a.size == b.size && SameTime(a.written, b.written);
}

// Written at least one clock step before now: a write from now on gets a
// later time stamp, so an unchanged last-write time after the copy proves
// that nothing was written during it.
bool SettledByClock(const SourceState& state, const FILETIME& now) {
  return TicksOf(state.written) + kClockStepMs * 10000ULL <= TicksOf(now);
}

// The source as the copy may begin with it: looked at, and where the clock
// cannot vouch for it (written a moment ago, or a share's clock ahead of
// ours) looked at again one clock step later. changed is set when the second
// look found it written meanwhile.
SourceState SteadySource(const char* source, bool* changed) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const SourceState first = StateOf(source);
  *changed = false;
  if (first.code != ERROR_SUCCESS || SettledByClock(first, now)) return first;
  Sleep(kClockStepMs);
  const SourceState second = StateOf(source);
  *changed = second.code == ERROR_SUCCESS && !Same(first, second);
  return second;
}

// Waits until the source has stood still for kQuietMs; false when the
// deadline came first. A source that is gone ends the wait: the next copy
// reports why.
bool WaitForQuiet(const char* source, ULONGLONG deadline) {
  SourceState last = StateOf(source);
  ULONGLONG since = GetTickCount64();
  while (GetTickCount64() < deadline) {
    Sleep(kQuietMs / 5);
    const SourceState now = StateOf(source);
    if (now.code != ERROR_SUCCESS) return true;
    if (!Same(now, last)) {
      last = now;
      since = GetTickCount64();
    } else if (GetTickCount64() - since >= kQuietMs) {
      return true;
    }
  }
  return false;
}

DWORD CopyToTemp(const char* source, const char* temp) {
  attempts.fetch_add(1);
  if (CopyFileA(source, temp, FALSE)) return ERROR_SUCCESS;
  const DWORD code = FailureCode();
  if (code != ERROR_ACCESS_DENIED) return code;
  // A left-over from an interrupted copy may be read-only (attributes travel
  // with the copy): clear it and try once more. Only then: almost every
  // temporary name is new, and clearing first would cost a call per copy (on
  // a share a round trip, under Wine a read of the whole directory for a
  // name that is not there).
  SetFileAttributesA(temp, FILE_ATTRIBUTE_NORMAL);
  return CopyFileA(source, temp, FALSE) ? ERROR_SUCCESS : FailureCode();
}

// Removes the temporary file of a failed copy and hands the cause on.
DWORD Discard(const char* temp, DWORD cause) {
  SetFileAttributesA(temp, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(temp);
  return cause;
}

// The temporary copy, opened to be checked, flushed and renamed through one
// handle. A read-only copy (the attribute travels with the copy) is opened
// writable for the flush and gets its attribute back through the handle.
HANDLE OpenCopy(const char* temp, DWORD* attributes, DWORD* code) {
  const DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE | SYNCHRONIZE;
  const DWORD share = FILE_SHARE_READ;
  HANDLE file = CreateFileA(temp, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  *attributes = 0;
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    const DWORD found = GetFileAttributesA(temp);
    if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_READONLY)) {
      SetFileAttributesA(temp, found & ~FILE_ATTRIBUTE_READONLY);
      *attributes = found;
      file = CreateFileA(temp, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
  }
  if (file == INVALID_HANDLE_VALUE) *code = FailureCode();
  return file;
}

// The read-only attribute the copy came with, set again through its handle.
void RestoreAttributes(HANDLE file, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return;
  FILE_BASIC_INFO info{};
  info.FileAttributes = attributes;
  SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info);
}

enum class Outcome { kWhole, kChanged, kFailed };

// One copy of source into temp. kWhole: the copy holds one version of the
// source, and *file is its open handle.
Outcome CopyOnce(const char* source, const char* temp, HANDLE* file, StagedFile* staged, DWORD* code) {
  bool changed = false;
  const SourceState before = checkWholeVersion ? SteadySource(source, &changed) : StateOf(source);
  if (before.code != ERROR_SUCCESS) {
    *code = before.code;
    return Outcome::kFailed;
  }
  if (changed) return Outcome::kChanged;
  *code = CopyToTemp(source, temp);
  if (*code != ERROR_SUCCESS) return Outcome::kFailed;
  DWORD attributes = 0;
  HANDLE copy = OpenCopy(temp, &attributes, code);
  if (copy == INVALID_HANDLE_VALUE) return Outcome::kFailed;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(copy, &info)) {
    *code = FailureCode();
    CloseHandle(copy);
    return Outcome::kFailed;
  }
  staged->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  staged->written = info.ftLastWriteTime;
  // After the last byte: the source must still be what the copy began with,
  // and the copy must hold all of it with the time the newer test compares.
  const SourceState after = StateOf(source);
  const bool whole = Same(before, after) && staged->size == before.size && SameTime(staged->written, before.written);
  if (!whole && checkWholeVersion) {
    CloseHandle(copy);
    return Outcome::kChanged;
  }
  RestoreAttributes(copy, attributes);
  *file = copy;
  return Outcome::kWhole;
}

// Copies until one copy is whole: at most kCopyAttempts copies, and waiting
// for a quiet moment between them within the budget. A source that never
// stood still is reported as held by another program, the cause the
// operator can act on.
DWORD CopyWhole(const char* source, const char* temp, HANDLE* file, StagedFile* staged) {
  const ULONGLONG deadline = GetTickCount64() + waitBudgetMs;
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    if (attempt > 0 && !WaitForQuiet(source, deadline)) break;
    DWORD code = ERROR_SUCCESS;
    switch (CopyOnce(source, temp, file, staged, &code)) {
      case Outcome::kWhole: return ERROR_SUCCESS;
      case Outcome::kFailed: return Discard(temp, code);
      case Outcome::kChanged: break;
    }
  }
  return Discard(temp, ERROR_SHARING_VIOLATION);
}

// The replace is refused with "access denied" also when another program
// holds the destination open. The platform's own copy says "sharing
// violation" then, and so do we: the operator is to look for the program
// that holds the file, not at the permissions.
DWORD RefusedReplaceCause(const char* destination, DWORD cause) {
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

// Renames the open file over destination through its own handle. The move
// by names first looks the final name up (on a share one more round trip,
// and under Wine a read of the whole directory when it does not exist yet).
bool RenameThroughHandle(HANDLE file, const char* destination) {
  const std::wstring target = SystemPathOf(destination);
  if (target.empty()) return false;
  const size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, target.c_str(), nameBytes + sizeof(wchar_t));
  return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

// The copy's data reaches the disk, then the copy replaces destination in
// one step. Where the rename through the handle is refused, for whatever
// reason, the move by names is made, and its failure is the one reported.
DWORD Publish(HANDLE file, const char* temp, const char* destination) {
  if (flushBeforeRename && !FlushFileBuffers(file)) {
    const DWORD code = FailureCode();
    CloseHandle(file);
    return Discard(temp, code);
  }
  const bool renamed = RenameThroughHandle(file, destination);
  CloseHandle(file);
  if (renamed) return ERROR_SUCCESS;
  if (MoveFileExA(temp, destination, MOVEFILE_REPLACE_EXISTING)) return ERROR_SUCCESS;
  return Discard(temp, RefusedReplaceCause(destination, FailureCode()));
}

// How a copy through a temporary file ended, and where: a failure of the
// copy into the temporary file tells a staging directory that vanished.
struct Result {
  DWORD code;
  bool intoTemp;
};

Result CopyThrough(const char* source, const char* temp, const char* destination) {
  const InFlightCopy making(temp);
  HANDLE file = INVALID_HANDLE_VALUE;
  StagedFile staged;
  const DWORD copied = CopyWhole(source, temp, &file, &staged);
  if (copied != ERROR_SUCCESS) return {copied, true};
  return {Publish(file, temp, destination), false};
}

DWORD CopyBeside(StagingArea& staging, const char* source, const std::string& temp, const char* destination) {
  staging.besideDirs.insert(BesideDirFor(destination));
  return CopyThrough(source, temp.c_str(), destination).code;
}

// Another run of this station, or another station sharing the target, may
// remove an empty staging directory between our creation and our copy.
constexpr int kStageRecreations = 3;

}  // namespace

bool SafeCopyTempName(const char* destination, char* out, unsigned outSize) {
  std::string temp;
  if (!TemporaryNameFor(destination, temp) || temp.size() + 1 > outSize) return false;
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
  std::string temp;
  if (!TemporaryNameFor(destination, temp)) return ERROR_FILENAME_EXCED_RANGE;
  const std::string stage = StageDirFor(destination);
  const bool staged = !stage.empty() && temp.compare(0, stage.size(), stage) == 0;
  if (!staged) return CopyBeside(staging, source, temp, destination);

  if (!EnsureStageDir(staging, stage, false)) {
    // No room to stage beside the directory (no access there): copy beside
    // the destination instead, under the same kind of name.
    const std::string dir = BesideDirFor(destination);
    std::string beside = temp.substr(stage.size() + 1);
    if (!JoinPath(dir, beside, beside)) return ERROR_FILENAME_EXCED_RANGE;
    return CopyBeside(staging, source, beside, destination);
  }
  Result result = CopyThrough(source, temp.c_str(), destination);
  // Only a copy that could not be written into the staging directory tells
  // that the directory went; a failed replace says nothing of it.
  for (int again = 0; again < kStageRecreations && result.intoTemp && result.code == ERROR_PATH_NOT_FOUND; ++again) {
    if (!EnsureStageDir(staging, stage, true)) break;
    result = CopyThrough(source, temp.c_str(), destination);
  }
  return result.code;
}

DWORD StageCopy(const char* source, const char* temp, StagedFile* staged) {
  if (!FitsPath(source) || !FitsPath(temp)) return ERROR_FILENAME_EXCED_RANGE;
  HANDLE file = INVALID_HANDLE_VALUE;
  const DWORD copied = CopyWhole(source, temp, &file, staged);
  if (copied != ERROR_SUCCESS) return copied;
  DWORD code = ERROR_SUCCESS;
  if (flushBeforeRename && !FlushFileBuffers(file)) code = FailureCode();
  CloseHandle(file);
  return code == ERROR_SUCCESS ? code : Discard(temp, code);
}

DWORD PublishStaged(const char* temp, const char* destination) {
  if (MoveFileExA(temp, destination, MOVEFILE_REPLACE_EXISTING)) return ERROR_SUCCESS;
  return RefusedReplaceCause(destination, FailureCode());
}

unsigned long SafeCopyAttempts() { return attempts.load(); }

void SetCopyRules(const CopyRules& rules) {
  checkWholeVersion = rules.wholeVersion;
  flushBeforeRename = rules.flushBeforeRename;
}

void SetQuietWaitBudget(unsigned milliseconds) { waitBudgetMs = milliseconds; }
