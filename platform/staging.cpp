#include "platform/staging.h"

#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "platform/paths.h"

namespace {

// Small and beside the destination's directory, so on the same volume and
// cheap to create a file in: a new name in a directory of thousands of
// tables costs a search of that directory on many file systems and shares.
constexpr char kStageDir[] = ".tvstage";
constexpr char kTemporarySuffix[] = ".tvpart";
// What every temporary name looks like, in a staging directory or beside.
constexpr char kTemporaryPattern[] = ".*.tvpart";
// Another station's temporary file is taken for a left-over only after this
// long: a copy in progress on a share is never that old.
constexpr uint32_t kForeignLeftOverSeconds = 24 * 60 * 60;

// Seconds since 1970 of the system's clock (UTC), for the names' stamps.
uint32_t NowSeconds() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<uint32_t>((TicksOf(now) - kUnixEpochTicks) / kTicksPerSecond);
}

std::string Hex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "%lx", value);
  return text;
}

// "dir\" of a path (with its backslash), or "" without one.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ".<STATION>-<pid>-<stamp>.tvpart": what makes a temporary name this
// process's own.
std::string SignedSuffix() {
  return "." + StationName() + "-" + Hex(GetCurrentProcessId()) + "-" + Hex(NowSeconds()) + kTemporarySuffix;
}

// A short stand-in for a name too long to carry the suffix, still distinct
// per destination.
std::string HashedName(const std::string& destination) {
  unsigned long hash = 5381;
  for (unsigned char c : destination) hash = hash * 33 + static_cast<unsigned char>(std::tolower(c));
  char name[16];
  std::snprintf(name, sizeof name, "tv%08lx", hash & 0xffffffffUL);
  return name;
}

// The temporary files copies of this process are writing now. A release at
// the end of one run may meet another run's copy in the same place (a
// copy-back beside a backup): its file in progress is not a left-over.
std::mutex inFlightLock;
std::set<std::string> inFlight;

// What a temporary name says of the copy that made it.
struct Signature {
  bool signedName = false;  // false: a name of an earlier release, without station
  std::string station;
  unsigned long pid = 0;
  uint32_t stamp = 0;
};

bool ParseHex(const std::string& text, unsigned long& value) {
  if (text.empty() || text.size() > 8) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  value = std::strtoul(text.c_str(), nullptr, 16);
  return true;
}

Signature SignatureOf(const std::string& name) {
  Signature s;
  const size_t suffixLength = sizeof kTemporarySuffix - 1;
  if (name.size() <= suffixLength) return s;
  const std::string body = name.substr(0, name.size() - suffixLength);
  const size_t dot = body.rfind('.');
  if (dot == std::string::npos) return s;
  const std::string tag = body.substr(dot + 1);
  const size_t stampDash = tag.rfind('-');
  if (stampDash == std::string::npos || stampDash == 0) return s;
  const size_t pidDash = tag.rfind('-', stampDash - 1);
  if (pidDash == std::string::npos || pidDash == 0) return s;
  unsigned long stamp = 0;
  if (!ParseHex(tag.substr(pidDash + 1, stampDash - pidDash - 1), s.pid) ||
      !ParseHex(tag.substr(stampDash + 1), stamp)) {
    return s;
  }
  s.station = tag.substr(0, pidDash);
  s.stamp = static_cast<uint32_t>(stamp);
  s.signedName = true;
  return s;
}

bool OlderThanADay(uint32_t stamp) {
  const uint32_t now = NowSeconds();
  return now > stamp && now - stamp > kForeignLeftOverSeconds;
}

// A name without a signature tells nothing of its writer; the time the file
// last changed does (its last-write time is its source's, not its own).
bool UnsignedFileOld(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO info{};
  const bool read = GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info) != 0;
  CloseHandle(file);
  if (!read || info.ChangeTime.QuadPart < static_cast<LONGLONG>(kUnixEpochTicks)) return false;
  return OlderThanADay(static_cast<uint32_t>((static_cast<uint64_t>(info.ChangeTime.QuadPart) - kUnixEpochTicks) /
                                             kTicksPerSecond));
}

bool SameStation(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// Whether the temporary file name in dir is a left-over this process may
// delete. Called with inFlightLock held.
bool IsLeftOver(const std::string& path, const std::string& name) {
  if (inFlight.count(path)) return false;
  const Signature s = SignatureOf(name);
  if (!s.signedName) return UnsignedFileOld(path);
  if (SameStation(s.station, StationName())) {
    if (s.pid == GetCurrentProcessId()) return true;
    if (!ProcessAlive(s.pid)) return true;
  }
  return OlderThanADay(s.stamp);
}

// Deletes the left-overs among the temporary files in dir. False when dir is
// not there at all.
bool SweepTemporaryFiles(const std::string& dir) {
  const std::string pattern = JoinPath(dir, kTemporaryPattern);
  if (dir.empty() || !FitsPath(pattern)) return false;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_PATH_NOT_FOUND;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string path = JoinPath(dir, entry.cFileName);
    if (!FitsPath(path)) continue;
    // The test and the delete are one step: a copy of this process that
    // begins in between cannot lose its file.
    std::lock_guard<std::mutex> hold(inFlightLock);
    if (!IsLeftOver(path, entry.cFileName)) continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());  // one another program holds open stays for a later run
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return true;
}

// A staging directory that is not there is not removed: each call on a
// share is a round trip, and a failed one is as dear as any (under Wine the
// look-up of a missing name also reads its whole parent, here a directory
// of tables or snapshots).
void SweepStageDir(const std::string& stage) {
  if (SweepTemporaryFiles(stage)) RemoveDirectoryA(stage.c_str());  // stays while something is left in it
}

// The staging directory of a destination directory; "" when it has no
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

// The destination's own directory, for temporary files beside it.
std::string BesideDirFor(const std::string& destination) {
  std::string dir = DirectoryOf(destination);
  if (!dir.empty()) dir.pop_back();
  return dir;
}

}  // namespace

bool ProcessAlive(unsigned long pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // there, only not ours to look at
  DWORD code = 0;
  const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return alive;
}

const std::string& StationName() {
  static const std::string name = [] {
    char buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof buffer;
    std::string station = GetComputerNameA(buffer, &size) ? std::string(buffer, size) : std::string();
    // Only characters that keep the name one word of a file name.
    for (char& c : station) {
      const unsigned char u = static_cast<unsigned char>(c);
      c = (std::isalnum(u) || c == '-' || c == '_') ? static_cast<char>(std::toupper(u)) : '_';
    }
    return station.empty() ? std::string("STATION") : station;
  }();
  return name;
}

bool TemporaryNameFor(const std::string& destination, std::string& temp) {
  const std::string dir = DirectoryOf(destination);
  const std::string name = destination.substr(dir.size());
  const std::string suffix = SignedSuffix();
  const std::string stage = StageDirFor(destination);
  // Inside the staging directory the file keeps the temporary form of its
  // name too, so a left-over of a crash is never taken for a table.
  const std::string candidates[] = {
      stage.empty() ? std::string() : stage + "\\." + name + suffix,
      stage.empty() ? std::string() : stage + "\\." + HashedName(destination) + suffix,
      dir + "." + name + suffix,
      dir + "." + HashedName(destination) + suffix,
  };
  for (const std::string& candidate : candidates) {
    if (candidate.empty() || !FitsPath(candidate)) continue;
    temp = candidate;
    return true;
  }
  return false;
}

bool EnsureStageDir(StagingArea& staging, const std::string& stage, bool recreate) {
  if (!recreate && staging.stageDirs.count(stage)) return true;
  if (!CreateDirectoryA(stage.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  staging.stageDirs.insert(stage);
  return true;
}

DWORD PlaceTemporary(StagingArea& staging, const std::string& destination, TemporaryPlace& place) {
  if (!TemporaryNameFor(destination, place.path)) return ERROR_FILENAME_EXCED_RANGE;
  place.stageDir = StageDirFor(destination);
  const bool inStage = !place.stageDir.empty() && place.path.compare(0, place.stageDir.size(), place.stageDir) == 0;
  if (!inStage) place.stageDir.clear();
  if (inStage && !EnsureStageDir(staging, place.stageDir, false)) {
    // Beside the destination instead, under the same kind of name.
    std::string beside = place.path.substr(place.stageDir.size() + 1);
    beside = JoinPath(BesideDirFor(destination), beside);
    if (!FitsPath(beside)) return ERROR_FILENAME_EXCED_RANGE;
    place.path = beside;
    place.stageDir.clear();
  }
  if (place.stageDir.empty()) staging.besideDirs.insert(BesideDirFor(destination));
  return ERROR_SUCCESS;
}

InFlightCopy::InFlightCopy(const std::string& temp) : path(temp) {
  std::lock_guard<std::mutex> hold(inFlightLock);
  inFlight.insert(path);
}

InFlightCopy::~InFlightCopy() {
  std::lock_guard<std::mutex> hold(inFlightLock);
  inFlight.erase(path);
}

void ReleaseStaging(StagingArea& staging, std::set<std::string>* swept) {
  for (const std::string& stage : staging.stageDirs) {
    SweepStageDir(stage);
    if (swept) swept->insert(stage);
  }
  for (const std::string& dir : staging.besideDirs) SweepTemporaryFiles(dir);
  staging = StagingArea{};
}

void SweepStagingFor(const std::string& destinationDir, std::set<std::string>* skip) {
  const std::string stage = StageDirOf(destinationDir);
  if (stage.empty() || !FitsPath(stage)) return;
  if (skip && !skip->insert(stage).second) return;
  SweepStageDir(stage);
}

bool SweepWouldRemove(const std::string& path) {
  std::lock_guard<std::mutex> hold(inFlightLock);
  return IsLeftOver(path, NameOf(path));
}
