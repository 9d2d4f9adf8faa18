#include "platform/safe_copy.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/error_code.h"
#include "platform/paths.h"

namespace {

std::atomic<unsigned long> attempts{0};
std::atomic<bool> checkWholeVersion{true};
std::atomic<bool> flushBeforeRename{true};
std::atomic<bool> copiesTogether{true};
std::atomic<unsigned> waitBudgetMs{kQuietWaitBudgetMs};

bool SameTime(const FILETIME& a, const FILETIME& b) { return CompareFileTime(&a, &b) == 0; }

// Written at least one clock step before now: a write from now on gets a
// later time stamp, so an unchanged last-write time after the copy proves
// that nothing was written during it.
bool SettledByClock(const FileLook& state, const FILETIME& now) {
  return TicksOf(state.written) + kClockStepMs * 10000ULL <= TicksOf(now);
}

// The source as the copy may begin with it: looked at, and where the clock
// cannot vouch for it (written a moment ago, or a share's clock ahead of
// ours) looked at again one clock step later. changed is set when the second
// look found it written meanwhile.
FileLook SteadySource(const char* source, bool* changed) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const FileLook first = LookAtFile(source);
  *changed = false;
  if (!first.Found() || SettledByClock(first, now)) return first;
  Sleep(kClockStepMs);
  const FileLook second = LookAtFile(source);
  *changed = second.Found() && !SameVersion(first, second);
  return second;
}

// Waits until the source has stood still for kQuietMs; false when the
// deadline came first. A source that is gone ends the wait: the next copy
// reports why.
bool WaitForQuiet(const char* source, ULONGLONG deadline) {
  FileLook last = LookAtFile(source);
  ULONGLONG since = GetTickCount64();
  while (GetTickCount64() < deadline) {
    Sleep(kQuietMs / 5);
    const FileLook now = LookAtFile(source);
    if (!now.Found()) return true;
    if (!SameVersion(now, last)) {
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

// Whether the source's volume keeps times a copy can rely on. FAT and exFAT
// stamp writes in steps of two seconds (exFAT's finer field is optional), so
// a write during a copy can leave the time as it was. Asked once per volume.
std::atomic<bool> timesUntrusted{false};
std::atomic<unsigned long> contentProofs{0};
std::mutex volumeLock;
std::map<std::string, bool> coarseVolumes;
std::map<std::string, bool> remoteVolumes;  // a network drive's or UNC path's root

// "X:\" or "\\server\share\" of a path; "" for any other form.
std::string VolumeRootOf(const char* path) {
  if (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\')
    return std::string(path, 3);
  if (path[0] != '\\' || path[1] != '\\') return std::string();
  const char* share = std::strchr(path + 2, '\\');
  if (!share) return std::string();
  const char* end = std::strchr(share + 1, '\\');
  return end ? std::string(path, static_cast<size_t>(end - path) + 1) : std::string(path) + "\\";
}

// What ask says of path's volume, asked once per volume and kept in known;
// false for a path with no volume root.
bool AskedOncePerVolume(std::map<std::string, bool>& known, const char* path, bool (*ask)(const std::string& root)) {
  const std::string root = FoldCase(VolumeRootOf(path));
  if (root.empty()) return false;
  const std::lock_guard<std::mutex> hold(volumeLock);
  auto found = known.find(root);
  if (found == known.end()) found = known.emplace(root, ask(root)).first;
  return found->second;
}

bool KeepsCoarseTimes(const std::string& root) {
  char system[MAX_PATH + 1] = "";
  if (!GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, system, sizeof system))
    return false;
  return std::strncmp(system, "FAT", 3) == 0 || std::strcmp(system, "exFAT") == 0;
}

// A UNC path names a share by itself (the test platform calls it fixed).
bool IsRemote(const std::string& root) { return root[0] == '\\' || GetDriveTypeA(root.c_str()) == DRIVE_REMOTE; }

bool CoarseTimes(const char* source) {
  return timesUntrusted || AskedOncePerVolume(coarseVolumes, source, KeepsCoarseTimes);
}

// Whether the copy behind file holds exactly what a second read of the
// source gives now. The source is opened sharing reading, writing and
// deletion, so the program that writes it is never refused its own open.
enum class Content { kSame, kDifferent, kFailed };

// A 64-bit fingerprint of a file's bytes, over 8-byte words: tells a version
// proven earlier in the run from any other, as a check of the same bytes.
struct Fingerprint {
  uint64_t value = 14695981039346656037ULL;
  void Add(const char* data, size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      uint64_t word;
      std::memcpy(&word, data + i, 8);
      value = (value ^ word) * 1099511628211ULL;
    }
    for (; i < size; ++i) value = (value ^ static_cast<unsigned char>(data[i])) * 1099511628211ULL;
  }
};

constexpr DWORD kReadChunk = 256 * 1024;

// The copy's bytes through its handle, from the start.
bool FingerprintOf(HANDLE copy, uint64_t size, uint64_t* value) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(copy, start, nullptr, FILE_BEGIN)) return false;
  std::vector<char> chunk(kReadChunk);
  Fingerprint print;
  for (uint64_t done = 0; done < size;) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(kReadChunk, size - done));
    DWORD got = 0;
    if (!ReadFile(copy, chunk.data(), want, &got, nullptr) || got != want) return false;
    print.Add(chunk.data(), want);
    done += want;
  }
  *value = print.value;
  return true;
}

// Whether the copy behind file holds exactly what a second read of the
// source gives now; print receives the copy's fingerprint when it does. The
// source is opened sharing reading, writing and deletion, so the program
// that writes it is never refused its own open.
Content CompareWithSource(HANDLE copy, const char* source, uint64_t size, uint64_t* print, DWORD* code) {
  contentProofs.fetch_add(1);
  HANDLE file = CreateFileA(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *code = FailureCode();
    return Content::kFailed;
  }
  Content result = Content::kSame;
  LARGE_INTEGER sourceSize{};
  LARGE_INTEGER start{};
  if (!GetFileSizeEx(file, &sourceSize) || static_cast<uint64_t>(sourceSize.QuadPart) != size ||
      !SetFilePointerEx(copy, start, nullptr, FILE_BEGIN)) {
    result = Content::kDifferent;
  }
  std::vector<char> theirs(result == Content::kSame ? kReadChunk : 0);
  std::vector<char> ours(theirs.size());
  Fingerprint fingerprint;
  for (uint64_t done = 0; result == Content::kSame && done < size;) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(kReadChunk, size - done));
    DWORD gotTheirs = 0;
    DWORD gotOurs = 0;
    if (!ReadFile(file, theirs.data(), want, &gotTheirs, nullptr) ||
        !ReadFile(copy, ours.data(), want, &gotOurs, nullptr) || gotTheirs != want || gotOurs != want ||
        std::memcmp(theirs.data(), ours.data(), want) != 0) {
      result = Content::kDifferent;
    }
    fingerprint.Add(ours.data(), want);
    done += want;
  }
  CloseHandle(file);
  *print = fingerprint.value;
  return result;
}

enum class Outcome { kWhole, kChanged, kFailed };

// One member of a set on its way: its temporary copy, the handle that
// checks, flushes and renames it, and the source as the copy began.
struct MemberCopy {
  std::string source;
  std::string destination;
  TemporaryPlace place;         // where it is written before it is published
  uint64_t fingerprint = 0;     // of the copy, once proven by content
  std::string provenCopy;       // the member's earlier copy of the same set, if any
  bool movedUnseen = false;     // its bytes moved while its size and time stood still
  bool byContent = false;
  FileLook before;
  FileLook made;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::unique_ptr<InFlightCopy> making;
};

// Closes and removes a member's temporary copy (a copy not published).
void Drop(MemberCopy& m) {
  if (m.file != INVALID_HANDLE_VALUE) CloseHandle(m.file);
  m.file = INVALID_HANDLE_VALUE;
  Discard(m.place.path.c_str(), ERROR_SUCCESS);
}

// One copy of a member into its temporary file. kWhole: the copy holds all
// of the source as it stood at the start, as far as size and time tell,
// and m.file is its open handle.
Outcome CopyOnce(MemberCopy& m, DWORD* code) {
  const char* source = m.source.c_str();
  const char* temp = m.place.path.c_str();
  bool changed = false;
  m.before = checkWholeVersion ? SteadySource(source, &changed) : LookAtFile(source);
  if (!m.before.Found()) {
    *code = m.before.code;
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
  m.made = LookOf(info);
  // After the last byte: the source must still be what the copy began with,
  // and the copy must hold all of it with the time the newer test compares.
  const FileLook after = LookAtFile(source);
  // A size that moved under an unmoved time shows a file system that does
  // not stamp every write: from now on its copies are proven by content.
  if (after.Found() && after.size != m.before.size && SameTime(after.written, m.before.written))
    m.byContent = true;
  const bool whole = SameVersion(m.before, after) && SameVersion(m.made, m.before);
  RestoreAttributes(copy, attributes);
  m.file = copy;
  if (!whole && checkWholeVersion) return Outcome::kChanged;
  return Outcome::kWhole;
}

// After the last member's copy: each member is still the version it was
// copied from. By content where the time cannot vouch for it, and then only
// once the copy began a quiet moment ago: a writer that pauses between two
// pages of one transaction leaves the bytes still for a few milliseconds, so
// two reads close together could both see the half-written table. A member
// of a set of one proven by time was proven by its copy already.
// Whether the member's copy is a version of its source proven whole earlier
// in this run (a copy for another place or target): then it is that
// version, and needs no second read.
bool ProvenBefore(const StagingArea& staging, const MemberCopy& m) {
  const auto found = staging.provenVersions.find(FoldCase(m.source));
  if (found != staging.provenVersions.end()) {
    uint64_t print = 0;
    return found->second.size == m.made.size && FingerprintOf(m.file, m.made.size, &print) &&
           print == found->second.fingerprint;
  }
  if (m.provenCopy.empty()) return false;
  HANDLE earlier = CreateFileA(m.provenCopy.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (earlier == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  uint64_t ours = 0;
  uint64_t theirs = 0;
  const bool same = GetFileSizeEx(earlier, &size) && static_cast<uint64_t>(size.QuadPart) == m.made.size &&
                    FingerprintOf(earlier, m.made.size, &theirs) && FingerprintOf(m.file, m.made.size, &ours) &&
                    ours == theirs;
  CloseHandle(earlier);
  return same;
}

Outcome ProveStill(StagingArea& staging, std::vector<MemberCopy>& set, ULONGLONG copyBegan, size_t* changedMember,
                   DWORD* code) {
  // Only a set whose every member is such a version is known: the versions
  // were proven together, so they are of one moment. Any other set waits
  // and reads every member again, lest a known table be paired with a memo
  // of the next transaction.
  bool allKnown = true;
  bool anyByContent = false;
  for (const MemberCopy& m : set) {
    if (!m.byContent) continue;
    anyByContent = true;
    if (allKnown && !ProvenBefore(staging, m)) allKnown = false;
  }
  const bool known = anyByContent && allKnown;
  const bool settle = anyByContent && !allKnown;
  if (settle) {
    const ULONGLONG settled = copyBegan + kContentSettleMs;
    const ULONGLONG now = GetTickCount64();
    if (now < settled) Sleep(static_cast<DWORD>(settled - now));
  }
  for (size_t i = 0; i < set.size(); ++i) {
    MemberCopy& m = set[i];
    *changedMember = i;
    if (m.byContent && !known) {
      uint64_t print = 0;
      const Content content = CompareWithSource(m.file, m.source.c_str(), m.made.size, &print, code);
      if (content == Content::kFailed) return Outcome::kFailed;
      if (content == Content::kDifferent) {
        m.movedUnseen = true;
        return Outcome::kChanged;
      }
      m.fingerprint = print;
    }
    if (set.size() > 1 || m.byContent) {
      const FileLook now = LookAtFile(m.source);
      if (!now.Found()) {
        *code = now.code;
        return Outcome::kFailed;
      }
      if (!SameVersion(now, m.before)) return Outcome::kChanged;
    }
  }
  // Every member stood still from the first copy to the last proof: each is
  // a proven version for the run's later copies of it.
  if (settle) {
    for (const MemberCopy& m : set)
      if (m.byContent) staging.provenVersions[FoldCase(m.source)] = ProvenVersion{m.made.size, m.fingerprint};
  }
  return Outcome::kWhole;
}

// Waits until every member has stood still for kQuietMs; false when the
// deadline came first.
bool WaitForQuietSet(const std::vector<MemberCopy>& set, ULONGLONG deadline) {
  for (const MemberCopy& m : set)
    if (!WaitForQuiet(m.source.c_str(), deadline)) return false;
  return true;
}

// How a set's copy ended, and where: a failure of the copy into the
// temporary file tells a staging directory that vanished.
struct SetCopy {
  DWORD code = ERROR_SUCCESS;
  size_t member = 0;
  bool intoTemp = false;
  bool restless = false;
};

// Copies until every member is whole and proven: at most kCopyAttempts
// copies of the set, waiting for a quiet moment between them within the
// budget. A set that never stood still is reported as held by another
// program, the cause the operator can act on, naming the member that moved.
SetCopy CopyWholeSet(StagingArea& staging, std::vector<MemberCopy>& set) {
  // The budget counts from the end of the first copy: waits and the copies
  // made again after them.
  unsigned budget = waitBudgetMs;
  if (staging.runWaitBudgetMs != 0)
    budget = staging.runWaitSpentMs < staging.runWaitBudgetMs ? staging.runWaitBudgetMs - staging.runWaitSpentMs : 0;
  ULONGLONG firstCopied = 0;
  const auto spend = [&] {
    if (staging.runWaitBudgetMs != 0 && firstCopied != 0)
      staging.runWaitSpentMs += static_cast<unsigned>(GetTickCount64() - firstCopied);
  };
  SetCopy result;
  size_t moved = 0;
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    if (attempt > 0) {
      // Bytes that moved under a still size and time tell a writer whose
      // time moves only when its handle closes: its size and time cannot
      // show the quiet moment, so the copy backs off, longer each time,
      // before it looks for one (250, 500, 1000 ms within the budget).
      bool unseen = false;
      for (MemberCopy& m : set) {
        unseen = unseen || m.movedUnseen;
        m.movedUnseen = false;
      }
      if (unseen) {
        const ULONGLONG deadline = firstCopied + budget;
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG backOff = static_cast<ULONGLONG>(kQuietMs) << (attempt - 1);
        if (now >= deadline) break;
        Sleep(static_cast<DWORD>(std::min(backOff, deadline - now)));
      }
      if (!WaitForQuietSet(set, firstCopied + budget)) break;
    }
    Outcome outcome = Outcome::kWhole;
    DWORD code = ERROR_SUCCESS;
    const ULONGLONG copyBegan = GetTickCount64();
    for (size_t i = 0; i < set.size() && outcome == Outcome::kWhole; ++i) {
      outcome = CopyOnce(set[i], &code);
      moved = i;
    }
    if (outcome == Outcome::kWhole && checkWholeVersion) outcome = ProveStill(staging, set, copyBegan, &moved, &code);
    if (attempt == 0) firstCopied = GetTickCount64();
    if (outcome == Outcome::kWhole) {
      spend();
      return result;
    }
    for (MemberCopy& m : set) Drop(m);
    if (outcome == Outcome::kFailed) {
      spend();
      result.code = code;
      result.member = moved;
      result.intoTemp = true;
      return result;
    }
  }
  spend();
  staging.restlessSources.insert(FoldCase(set[moved].source));
  result.code = ERROR_SHARING_VIOLATION;
  result.member = moved;
  result.intoTemp = true;
  result.restless = true;
  return result;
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

// A replace refused because another program (another station, on a share)
// holds the copy it replaces open is tried again briefly.
bool HeldByAnother(DWORD code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED; }

// Puts the copy under destination only where no file has that name. Two
// stations may publish the same name at the same moment: a new link is made
// in one step that fails where the name stands, while a rename that must not
// replace is, on some file servers (and on the platform our tests run on), a
// look and then a rename, between which the other station's copy can land and
// be replaced. Where the volume has no links (FAT), the rename that must not
// replace. ERROR_ALREADY_EXISTS where the name stands.
DWORD PlaceIfAbsent(HANDLE* file, const char* temp, const char* destination) {
  if (*file != INVALID_HANDLE_VALUE) {
    CloseHandle(*file);
    *file = INVALID_HANDLE_VALUE;
  }
  DWORD code = ERROR_SUCCESS;
  if (CreateHardLinkA(destination, temp, nullptr)) {
    // The copy stands under its name; the temporary name left by a failure
    // here is swept with the other temporaries.
    DeleteFileA(temp);
    return ERROR_SUCCESS;
  }
  code = FailureCode();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return ERROR_ALREADY_EXISTS;
  // Any other refusal of the link (no links here, no right to make one) is
  // the rename's to answer.
  if (MoveFileExA(temp, destination, 0)) return ERROR_SUCCESS;
  code = FailureCode();
  return code == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : code;
}

// Renames the copy over destination: through its handle, and where that is
// refused for whatever reason by names, whose failure is the one reported.
// With keep, an existing destination is left as it stands
// (ERROR_ALREADY_EXISTS).
DWORD Rename(HANDLE* file, const char* temp, const char* destination, bool keep) {
  DWORD code = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
    if (attempt > 0) Sleep(kReplaceRetryMs);
    if (keep) {
      code = PlaceIfAbsent(file, temp, destination);
      if (!HeldByAnother(code)) return code;
      continue;
    }
    if (*file != INVALID_HANDLE_VALUE) {
      if (RenameThroughHandle(*file, destination)) return ERROR_SUCCESS;
      // The move by names needs the temporary file free of our own handle.
      CloseHandle(*file);
      *file = INVALID_HANDLE_VALUE;
    }
    if (MoveFileExA(temp, destination, MOVEFILE_REPLACE_EXISTING)) return ERROR_SUCCESS;
    code = FailureCode();
    if (!HeldByAnother(code)) break;
  }
  return code;
}

// The set's data reaches the disk, then each copy replaces its destination
// in order. Flushing every member before the first rename keeps a power cut
// from leaving any final name on unwritten data.
// Flushes every member; on a failure every member is thrown away.
SetResult FlushSet(std::vector<MemberCopy>& set) {
  SetResult result;
  for (size_t i = 0; i < set.size(); ++i) {
    if (flushBeforeRename && !FlushFileBuffers(set[i].file)) {
      result.code = FailureCode();
      result.member = i;
      for (MemberCopy& m : set) Drop(m);
      return result;
    }
  }
  return result;
}

// Renames every flushed member over its destination, in order.
SetResult RenameSet(std::vector<MemberCopy>& set, OnExisting existing) {
  SetResult result;
  for (size_t i = 0; i < set.size(); ++i) {
    MemberCopy& m = set[i];
    // Only the first name decides: a set is renamed in order, so its first
    // member there means the set of another copy stands or is being renamed.
    const bool keep = existing == OnExisting::kKeep && i == 0;
    const DWORD code = Rename(&m.file, m.place.path.c_str(), m.destination.c_str(), keep);
    if (m.file != INVALID_HANDLE_VALUE) CloseHandle(m.file);
    m.file = INVALID_HANDLE_VALUE;
    if (code == ERROR_SUCCESS) continue;
    if (keep && code == ERROR_ALREADY_EXISTS) {
      result.kept = true;
      for (MemberCopy& rest : set) Drop(rest);
      return result;
    }
    result.code = RefusedReplaceCause(m.destination.c_str(), code);
    result.member = i;
    for (size_t j = i; j < set.size(); ++j) Drop(set[j]);
    return result;
  }
  return result;
}

// The set's data reaches the disk, then each copy replaces its destination
// in order. Flushing every member before the first rename keeps a power cut
// from leaving any final name on unwritten data.
SetResult PublishSet(std::vector<MemberCopy>& set, OnExisting existing) {
  const SetResult flushed = FlushSet(set);
  return flushed.code != ERROR_SUCCESS ? flushed : RenameSet(set, existing);
}

// Another run of this station, or another station sharing the target, may
// remove an empty staging directory between our creation and our copy.
constexpr int kStageRecreations = 3;

// The refusals that come before anything is copied: paths beyond the
// platform's limit, and a read-only copy. The platform's copy refuses to
// overwrite a read-only file, and so do we: the final move would replace it
// on some systems, silently undoing the protection the attribute gives.
DWORD Refusal(const SetMember& member) {
  if (!FitsPath(member.destination) || !FitsPath(member.source)) return ERROR_FILENAME_EXCED_RANGE;
  const DWORD existing = member.destinationLook ? member.destinationLook->attributes
                                                : GetFileAttributesA(member.destination.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

bool SourceMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

}  // namespace

bool SafeCopyTempName(const char* destination, char* out, unsigned outSize) {
  std::string temp;
  if (!TemporaryNameFor(destination, temp) || temp.size() + 1 > outSize) return false;
  std::memcpy(out, temp.c_str(), temp.size() + 1);
  return true;
}

SetResult SafeCopySet(StagingArea& staging, const std::vector<SetMember>& members, CopyProof proof,
                      OnExisting existing) {
  SetResult result;
  std::vector<MemberCopy> set;
  set.reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    const SetMember& member = members[i];
    result.member = i;
    result.code = Refusal(member);
    if (result.code != ERROR_SUCCESS) return result;
    if (staging.restlessSources.count(FoldCase(member.source))) {
      result.code = ERROR_SHARING_VIOLATION;
      result.sourceRestless = true;
      return result;
    }
    // A member that is not there is left out, the rest published: a table
    // whose memo is missing still has its copy, and the missing one is
    // reported by the caller's rules.
    if (members.size() > 1 && GetFileAttributesA(member.source.c_str()) == INVALID_FILE_ATTRIBUTES) {
      const DWORD code = FailureCode();
      if (SourceMissing(code) && result.missing.empty()) {
        result.missing = member.source;
        result.missingCode = code;
        continue;
      }
    }
    MemberCopy m;
    m.source = member.source;
    m.destination = member.destination;
    m.provenCopy = member.provenCopy;
    m.byContent = proof == CopyProof::kByContent || CoarseTimes(member.source.c_str());
    result.code = PlaceTemporary(staging, m.destination, m.place);
    if (result.code != ERROR_SUCCESS) return result;
    m.making = std::make_unique<InFlightCopy>(m.place.path);
    set.push_back(std::move(m));
  }
  result.code = ERROR_SUCCESS;
  result.member = 0;
  if (set.empty()) return result;

  SetCopy copied = CopyWholeSet(staging, set);
  // Only a copy that could not be written into a staging directory tells
  // that the directory went; a failed replace says nothing of it.
  for (int again = 0; again < kStageRecreations && copied.intoTemp && copied.code == ERROR_PATH_NOT_FOUND &&
                      !set[copied.member].place.stageDir.empty();
       ++again) {
    if (!EnsureStageDir(staging, set[copied.member].place.stageDir, true)) break;
    copied = CopyWholeSet(staging, set);
  }
  const auto indexOf = [&](size_t member) {
    // The caller's index of a member of the copied set.
    for (size_t i = 0; i < members.size(); ++i)
      if (members[i].destination == set[member].destination) return i;
    return member;
  };
  if (copied.code != ERROR_SUCCESS) {
    result.code = copied.code;
    result.member = indexOf(copied.member);
    result.sourceRestless = copied.restless;
    return result;
  }
  const SetResult published = PublishSet(set, existing);
  result.code = published.code;
  result.kept = published.kept;
  if (published.code != ERROR_SUCCESS) result.member = indexOf(published.member);
  return result;
}

DWORD SafeCopyFile(StagingArea& staging, const char* source, const char* destination, CopyProof proof) {
  return SafeCopySet(staging, {SetMember{source, destination}}, proof).code;
}

DWORD SafeCopyFileOver(StagingArea& staging, const char* source, const char* destination, DWORD existing,
                       CopyProof proof) {
  return SafeCopySet(staging, {SetMember{source, destination, LookOfAttributes(existing)}}, proof).code;
}

DWORD MakeReplacement(const char* source, const char* temp, FileLook* made, CopyProof proof) {
  if (!FitsPath(source) || !FitsPath(temp)) return ERROR_FILENAME_EXCED_RANGE;
  StagingArea unused;
  std::vector<MemberCopy> set(1);
  MemberCopy& m = set[0];
  m.source = source;
  m.place.path = temp;
  m.byContent = proof == CopyProof::kByContent || CoarseTimes(source);
  const SetCopy copied = CopyWholeSet(unused, set);
  if (copied.code != ERROR_SUCCESS) return copied.code;
  *made = m.made;
  DWORD code = ERROR_SUCCESS;
  if (flushBeforeRename && !FlushFileBuffers(m.file)) code = FailureCode();
  CloseHandle(m.file);
  m.file = INVALID_HANDLE_VALUE;
  return code == ERROR_SUCCESS ? code : Discard(temp, code);
}

DWORD PutReplacement(const char* temp, const char* destination) {
  HANDLE none = INVALID_HANDLE_VALUE;
  const DWORD code = Rename(&none, temp, destination, false);
  return code == ERROR_SUCCESS ? code : RefusedReplaceCause(destination, code);
}

// ---- Copies under way together ---------------------------------------------

struct CopyInFlight {
  SetMember member;
  CopyProof proof = CopyProof::kByTime;
  std::vector<MemberCopy> set;  // the one member on its way
  SetCopy copied;               // how its copy and flush ended, once done
  SetResult renamed;            // how its rename ended, once copied and flushed
  SetResult early;              // a refusal before anything was copied
  bool refused = false;
  bool done = false;
  std::set<std::string> restless;  // what the worker's copy found never still
};

namespace {

// A worker's part of one copy: the copy with its proof, the flush, then
// the rename over its destination. Renames of copies under way together may
// land out of the scan's order: each is of its own whole file, and on a
// share each is several round trips that would otherwise wait one after
// another on the scan's thread. Its own staging record keeps the run's
// record to the scan's thread.
void MakeCopy(CopyInFlight& c) {
  StagingArea local;
  c.copied = CopyWholeSet(local, c.set);
  if (c.copied.code == ERROR_SUCCESS) {
    const SetResult flushed = FlushSet(c.set);
    if (flushed.code != ERROR_SUCCESS) {
      c.copied.code = flushed.code;
      c.copied.intoTemp = false;
    } else {
      c.renamed = RenameSet(c.set, OnExisting::kReplace);
    }
  }
  c.restless = std::move(local.restlessSources);
}

void Work(CopyPipeline* pipeline) {
  std::unique_lock<std::mutex> hold(pipeline->lock);
  for (;;) {
    pipeline->changed.wait(hold, [&] { return pipeline->stopping || pipeline->nextToMake < pipeline->queue.size(); });
    if (pipeline->nextToMake >= pipeline->queue.size()) return;  // stopping, nothing left to make
    CopyInFlight& c = *pipeline->queue[pipeline->nextToMake++];
    hold.unlock();
    MakeCopy(c);
    hold.lock();
    c.done = true;
    pipeline->changed.notify_all();
  }
}

}  // namespace

CopyWidth CopyWidthFor(const std::string& destinationDir) {
  return AskedOncePerVolume(remoteVolumes, destinationDir.c_str(), IsRemote) ? kShareCopyWidth : kLocalCopyWidth;
}

CopyPipeline::CopyPipeline(size_t width) : width(width) {}

CopyPipeline::~CopyPipeline() { StopCopies(*this); }

void StartCopy(CopyPipeline& pipeline, StagingArea& staging, const SetMember& member, CopyProof proof) {
  auto c = std::make_unique<CopyInFlight>();
  c->member = member;
  c->proof = proof;
  // What the scan's thread decides: the refusals and the temporary place,
  // whose staging record is the run's.
  c->early.code = Refusal(member);
  if (c->early.code == ERROR_SUCCESS && staging.restlessSources.count(FoldCase(member.source))) {
    c->early.code = ERROR_SHARING_VIOLATION;
    c->early.sourceRestless = true;
  }
  if (c->early.code == ERROR_SUCCESS) {
    MemberCopy m;
    m.source = member.source;
    m.destination = member.destination;
    m.byContent = proof == CopyProof::kByContent || CoarseTimes(member.source.c_str());
    c->early.code = PlaceTemporary(staging, m.destination, m.place);
    if (c->early.code == ERROR_SUCCESS) {
      m.making = std::make_unique<InFlightCopy>(m.place.path);
      c->set.push_back(std::move(m));
    }
  }
  c->refused = c->early.code != ERROR_SUCCESS;
  const std::lock_guard<std::mutex> hold(pipeline.lock);
  if (c->refused) c->done = true;
  if (!c->refused && pipeline.workers.size() < pipeline.width)
    pipeline.workers.emplace_back(Work, &pipeline);
  pipeline.queue.push_back(std::move(c));
  // A refused copy needs no worker; the next one to make is past it.
  while (pipeline.nextToMake < pipeline.queue.size() && pipeline.queue[pipeline.nextToMake]->refused)
    ++pipeline.nextToMake;
  pipeline.changed.notify_all();
}

size_t CopiesUnderWay(const CopyPipeline& pipeline) { return pipeline.queue.size(); }

SetResult FinishOldestCopy(CopyPipeline& pipeline, StagingArea& staging, SetMember* member) {
  std::unique_ptr<CopyInFlight> c;
  {
    std::unique_lock<std::mutex> hold(pipeline.lock);
    pipeline.changed.wait(hold, [&] { return pipeline.queue.front()->done; });
    c = std::move(pipeline.queue.front());
    pipeline.queue.pop_front();
    --pipeline.nextToMake;
  }
  *member = c->member;
  if (c->refused) return c->early;
  staging.restlessSources.insert(c->restless.begin(), c->restless.end());
  // A staging directory that went meanwhile (another run removed it) is
  // made again by the copy on its own road.
  if (c->copied.code == ERROR_PATH_NOT_FOUND && c->copied.intoTemp) {
    c->set.clear();
    return SafeCopySet(staging, {c->member}, c->proof);
  }
  SetResult result;
  if (c->copied.code != ERROR_SUCCESS) {
    result.code = c->copied.code;
    result.sourceRestless = c->copied.restless;
    return result;
  }
  return c->renamed;
}

void StopCopies(CopyPipeline& pipeline) {
  {
    const std::lock_guard<std::mutex> hold(pipeline.lock);
    pipeline.stopping = true;
    pipeline.changed.notify_all();
  }
  for (std::thread& worker : pipeline.workers) worker.join();
  pipeline.workers.clear();
  // Copies never finished are thrown away.
  for (auto& c : pipeline.queue)
    for (MemberCopy& m : c->set) Drop(m);
  pipeline.queue.clear();
  pipeline.nextToMake = 0;
  pipeline.stopping = false;
}

unsigned long SafeCopyAttempts() { return attempts.load(); }

void SetCopyRules(const CopyRules& rules) {
  checkWholeVersion = rules.wholeVersion;
  flushBeforeRename = rules.flushBeforeRename;
  copiesTogether = rules.copiesTogether;
}

bool CopiesTogether() { return copiesTogether; }

void SetQuietWaitBudget(unsigned milliseconds) { waitBudgetMs = milliseconds; }

void SetTimesUntrusted(bool untrusted) { timesUntrusted = untrusted; }

unsigned long SafeCopyContentProofs() { return contentProofs.load(); }
