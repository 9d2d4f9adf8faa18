#include "backup/restore_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backup/account.h"
#include "core/event_log.h"
#include "core/suite.h"
#include "platform/clock.h"
#include "platform/outlets.h"
#include "platform/paths.h"
#include "platform/process_identity.h"
#include "platform/safe_copy.h"
#include "platform/staging.h"

namespace {

constexpr char kReplacementDirName[] = ".tvrestore";
constexpr char kRecordName[] = "record";
constexpr char kRecordTemp[] = "record.new";
// Version 2 adds the writer's creation time; a record of version 1 (an
// earlier release) has none, and its owner is judged by the record's own
// time instead.
constexpr char kHeader[] = "TAVRO Start restore record 2";
constexpr char kHeaderWithoutCreation[] = "TAVRO Start restore record 1";
constexpr char kRecoveryCaption[] = "TAVRO Start - Restore";
// A record is a few lines per file; anything far larger is not one.
constexpr DWORD kLargestRecord = 1 << 20;
// Files named in the box before "and n more".
constexpr size_t kListedInBox = 8;

std::string RecordPath(const std::string& workDir) { return JoinPath(ReplacementDir(workDir), kRecordName); }

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

bool ParseHex(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 16) return false;
  char* end = nullptr;
  value = std::strtoull(text.c_str(), &end, 16);
  return end && *end == '\0';
}

// Whether the file at path is exactly the replacement (size and last-write
// time, which the copy carries from its source).
bool Matches(const std::string& path, const ReplacedFile& f) {
  const FileLook look = LookAtFile(path);
  return look.IsFile() && look.size == f.made.size && CompareFileTime(&look.written, &f.made.written) == 0;
}

std::string FormatRecord(const RestoreRecord& record) {
  std::string text = std::string(kHeader) + "\r\n";
  text += "station=" + record.station + "\r\n";
  text += "process=" + Hex(record.pid) + "\r\n";
  text += "created=" + Hex(record.created) + "\r\n";
  for (const ReplacedFile& f : record.files) {
    text += "file=" + f.live + "|" + f.replacement + "|" + f.safety + "|" + f.source + "|" + Hex(f.made.size) + "|" +
            Hex(TicksOf(f.made.written)) + "\r\n";
  }
  text += "files=" + std::to_string(record.files.size()) + "\r\n";
  return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));  // no line end: cut short
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool TakeValue(const std::string& line, const char* key, std::string& value) {
  const size_t length = std::strlen(key);
  if (line.compare(0, length, key) != 0) return false;
  value = line.substr(length);
  return true;
}

bool ParseFile(const std::string& value, ReplacedFile& f) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t bar = value.find('|', start);
    fields.push_back(value.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  uint64_t written = 0;
  if (fields.size() != 6 || fields[0].empty() || fields[1].empty()) return false;
  if (!ParseHex(fields[4], f.made.size) || !ParseHex(fields[5], written)) return false;
  f.live = fields[0];
  f.replacement = fields[1];
  f.safety = fields[2];
  f.source = fields[3];
  f.made.code = ERROR_SUCCESS;
  f.made.written = FileTimeOf(written);
  return true;
}

// Every line as written, and nothing else: a record that is not so is not
// acted on.
bool ParseRecord(const std::string& text, RestoreRecord& record) {
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.size() < 4) return false;
  const bool withCreation = lines[0] == kHeader;
  if (!withCreation && lines[0] != kHeaderWithoutCreation) return false;
  std::string value;
  uint64_t pid = 0;
  if (!TakeValue(lines[1], "station=", record.station) || record.station.empty()) return false;
  if (!TakeValue(lines[2], "process=", value) || !ParseHex(value, pid) || pid > 0xffffffffULL) return false;
  record.pid = static_cast<unsigned long>(pid);
  size_t first = 3;
  record.created = 0;
  if (withCreation && (lines.size() < 5 || !TakeValue(lines[first++], "created=", value) ||
                       !ParseHex(value, record.created)))
    return false;
  record.files.clear();
  for (size_t i = first; i + 1 < lines.size(); ++i) {
    ReplacedFile f;
    if (!TakeValue(lines[i], "file=", value) || !ParseFile(value, f)) return false;
    record.files.push_back(f);
  }
  if (!TakeValue(lines.back(), "files=", value)) return false;
  return !record.files.empty() && value == std::to_string(record.files.size()) &&
         text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

bool RecordStands(const std::string& workDir) {
  return GetFileAttributesA(RecordPath(workDir).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveRecord(const std::string& workDir) {
  DeleteFileA(RecordPath(workDir).c_str());
  DiscardReplacements(workDir);
}

void LogReplace(const std::string& from, const std::string& to, bool showProgress) {
  const std::string first = "Copy " + from;
  const std::string second = "to " + to;
  if (showProgress) {
    TheOutlets().RestoreLine(first.c_str(), false);
    TheOutlets().RestoreLine(second.c_str(), false);
  }
  AppendLog(first.c_str(), nullptr, second.c_str(), kRestoreLogFile);
}

// Puts back every file that holds its replacement: from its safety copy, or
// by removing it where the restore had found none. False (with the cause)
// when one cannot be put back.
bool PutBack(const RestoreRecord& record, bool showProgress, ReplaceFailure* failure) {
  StagingArea staging;
  bool all = true;
  for (const ReplacedFile& f : record.files) {
    if (!Matches(f.live, f)) continue;
    DWORD code = ERROR_SUCCESS;
    if (f.safety.empty()) {
      if (!DeleteFileA(f.live.c_str())) code = FailureCode();
    } else {
      code = SafeCopyFile(staging, f.safety.c_str(), f.live.c_str());
      if (code == ERROR_SUCCESS) LogReplace(f.safety, f.live, showProgress);
    }
    if (code != ERROR_SUCCESS && all) {
      all = false;
      if (failure) *failure = ReplaceFailure{code, f.live};
    }
  }
  ReleaseStaging(staging);
  return all;
}

// "a\nb\n... and 3 more files" for the box.
std::string FileList(const std::vector<std::string>& paths) {
  std::string list;
  for (size_t i = 0; i < paths.size() && i < kListedInBox; ++i) list += paths[i] + "\n";
  if (paths.size() > kListedInBox) list += "and " + std::to_string(paths.size() - kListedInBox) + " more files\n";
  return list;
}

std::string FileList(const RestoreRecord& record) {
  std::vector<std::string> paths;
  for (const ReplacedFile& f : record.files) paths.push_back(f.live);
  return FileList(paths);
}

std::string CauseText(const ReplaceFailure& failure) {
  return failure.path + " (" + std::to_string(failure.code) + ")";
}

// ---- Telling the operator ----

// What this process last told of a record that it keeps, by the record's
// text and what was found: a backup run every minute that meets the same
// record does not tell it again.
std::string lastTold;

// One box and one "restore.log" entry say what was found and done. With a
// key (a record that stays), only the first time in this run of the program.
void Tell(const std::string& headline, const std::string& rest, const std::string& onceKey = std::string()) {
  if (!onceKey.empty() && onceKey == lastTold) return;
  lastTold = onceKey;
  // Logged, and on the disk, before the box: the log keeps it even if nobody
  // answers.
  std::string detail = rest;
  for (char& c : detail)
    if (c == '\n') c = ' ';
  AppendLog(headline.c_str(), nullptr, detail.c_str(), kRestoreLogFile);
  const std::string text = headline + "\n" + rest;
  TheOutlets().MessageBox(kOwnerNone, text.c_str(), kRecoveryCaption, MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

// ---- Whose record it is ----

bool OwnedHere(const RestoreRecord& record) {
  if (lstrcmpiA(record.station.c_str(), StationName().c_str()) != 0) return false;
  // This process's own record stays only after its restore could not put
  // the files back; no restore of it is running while this looks.
  if (record.pid == GetCurrentProcessId()) return true;
  return !RecordWriterMayRun(record, LookAtProcess(record.pid), SystemStarted());
}

// ---- Where a record may point ----

// What follows dir and one backslash in path (both lower-cased); "" when
// path does not lie below dir.
std::string Below(const std::string& path, const std::string& dir) {
  if (path.size() <= dir.size() + 1 || path.compare(0, dir.size(), dir) != 0 || path[dir.size()] != '\\')
    return std::string();
  return path.substr(dir.size() + 1);
}

// One name of a path, as a restore writes it: no separator, stream, wild
// card or device syntax, no "." or "..", and nothing the platform would
// strip (a trailing dot or blank) to name another file.
bool PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ') return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 32 || std::strchr("\\/:*?\"<>|", c)) return false;
  }
  return true;
}

// Every name of a relative path is plain.
bool PlainNames(const std::string& relative) {
  size_t start = 0;
  for (;;) {
    const size_t slash = relative.find('\\', start);
    if (!PlainName(relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start)))
      return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// digits decimal digits, then ".db" or ".mb": a day's or a month's table.
bool DatedTable(const std::string& name, size_t digits) {
  if (name.size() != digits + 3) return false;
  for (size_t i = 0; i < digits; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  const std::string extension = name.substr(digits);
  return extension == ".db" || extension == ".mb";
}

bool InfoFile(const std::string& name) {
  for (const char* known : FullInfoFiles)
    if (name == known) return true;
  for (const char* known : StatusInfoFiles)
    if (name == known) return true;
  return false;
}

// The live files a restore or the copy-back puts back: a day's table in
// WorkDir\Data, a month's in WorkDir\Data\Log (the copy-back's names too,
// which begin with "0"), an account file in WorkDir\Info.
bool RestoredLiveFile(const std::string& path, const std::string& work) {
  const std::string day = Below(path, work + "\\data");
  if (!day.empty() && day.find('\\') == std::string::npos) return DatedTable(day, 8);
  const std::string month = Below(path, work + "\\data\\log");
  if (!month.empty() && month.find('\\') == std::string::npos) return DatedTable(month, 6);
  const std::string info = Below(path, work + "\\info");
  return !info.empty() && info.find('\\') == std::string::npos && InfoFile(info);
}

// The paths of the record that lie outside the places a restore works in:
// its live files among those restores put back, its replacements directly
// in WorkDir\.tvrestore, its safety copies below the WorkDir's Error
// directory under the live file's name.
std::vector<std::string> PathsOutside(const RestoreRecord& record, const std::string& workDir) {
  const std::string work = FoldCase(workDir);
  const std::string replacements = FoldCase(ReplacementDir(workDir));
  std::vector<std::string> outside;
  for (const ReplacedFile& f : record.files) {
    const std::string live = FoldCase(f.live), made = FoldCase(f.replacement), safety = FoldCase(f.safety);
    if (!FitsPath(live) || !RestoredLiveFile(live, work)) outside.push_back(f.live);
    const std::string madeName = Below(made, replacements);
    if (!FitsPath(made) || !PlainName(madeName) || madeName == kRecordName || madeName == kRecordTemp)
      outside.push_back(f.replacement);
    if (f.safety.empty()) continue;
    const std::string saved = Below(safety, work + "\\error");
    if (!FitsPath(safety) || !PlainNames(saved) || NameOf(saved) != NameOf(live)) outside.push_back(f.safety);
  }
  return outside;
}

// ---- What the live files hold ----

// Whether two files hold the same bytes. Opened sharing everything: the
// main program may hold its tables open and must never be refused them.
bool SameBytes(const std::string& a, const std::string& b) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE one = CreateFileA(a.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (one == INVALID_HANDLE_VALUE) return false;
  HANDLE two = CreateFileA(b.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (two == INVALID_HANDLE_VALUE) {
    CloseHandle(one);
    return false;
  }
  constexpr DWORD kPiece = 64 * 1024;
  std::vector<char> x(kPiece), y(kPiece);
  bool same = true;
  for (;;) {
    DWORD gotX = 0, gotY = 0;
    if (!ReadFile(one, x.data(), kPiece, &gotX, nullptr) || !ReadFile(two, y.data(), kPiece, &gotY, nullptr) ||
        gotX != gotY || std::memcmp(x.data(), y.data(), gotX) != 0) {
      same = false;
      break;
    }
    if (gotX == 0) break;
  }
  CloseHandle(two);
  CloseHandle(one);
  return same;
}

// The live file is the version the restore put in place: its size and time
// and, while the replacement is still there, its bytes. A table written in
// place keeps its size, and on Windows its time until its writer closes it.
bool HoldsReplacementVersion(const ReplacedFile& f) {
  if (!Matches(f.live, f)) return false;
  return !LookAtFile(f.replacement).IsFile() || SameBytes(f.live, f.replacement);
}

// The live file is as the restore found it: its safety copy (size, time and
// bytes), or absent where the restore created it.
bool HoldsSafetyState(const ReplacedFile& f) {
  const FileLook live = LookAtFile(f.live);
  if (f.safety.empty()) return !live.Found();
  const FileLook saved = LookAtFile(f.safety);
  return live.IsFile() && saved.IsFile() && SameVersion(live, saved) && SameBytes(f.live, f.safety);
}

// The live files that are neither: written since the cut.
std::vector<std::string> WrittenSince(const RestoreRecord& record) {
  std::vector<std::string> written;
  for (const ReplacedFile& f : record.files)
    if (!HoldsReplacementVersion(f) && !HoldsSafetyState(f)) written.push_back(f.live);
  return written;
}

void Resolve(const std::string& workDir, const RestoreRecord& record, const std::string& recordText) {
  // Completing or undoing over a file written since would throw away what
  // was written: the operator decides.
  const std::vector<std::string> used = WrittenSince(record);
  if (!used.empty()) {
    Tell("A restore was cut short, and these files have been written since:",
         FileList(used) +
             "Nothing was changed: the restore was neither completed nor undone, so that nothing written since is "
             "lost. Check these files (what the restore saved before it began is in the WorkDir's Error "
             "directory), then remove " +
             RecordPath(workDir) + ". No restore can run while it is there.",
         "written since\n" + recordText);
    return;
  }
  bool lost = false;
  bool pending = false;
  for (const ReplacedFile& f : record.files) {
    if (Matches(f.replacement, f)) {
      pending = true;
    } else if (!Matches(f.live, f)) {
      lost = true;  // neither made nor in place: this version cannot be made whole
    }
  }
  const std::string files = FileList(record);
  if (!lost && !pending) {
    RemoveRecord(workDir);
    Tell("A restore was cut short after it had replaced every file; nothing was left to do.", files);
    return;
  }
  ReplaceFailure failure;
  if (!lost) {
    if (ReplaceLiveFiles(workDir, record, false, &failure)) {
      Tell("A restore was cut short before it had replaced every file. It has now been completed from its "
           "staged copies:",
           files);
      return;
    }
    if (!RecordStands(workDir)) {
      Tell("A restore was cut short and could not be completed (" + CauseText(failure) +
               "). The files it had replaced were put back from the safety copies made before it began:",
           files);
      return;
    }
  } else if (PutBack(record, false, &failure)) {
    RemoveRecord(workDir);
    Tell("A restore was cut short, and its staged copies are no longer complete. The files it had replaced were "
         "put back from the safety copies made before it began:",
         files);
    return;
  }
  Tell("A restore was cut short, and the files it had replaced could not all be put back (" + CauseText(failure) +
           "). Its record is kept and the next start tries again. The safety copies are in the WorkDir's Error "
           "directory:",
       files, "not put back\n" + recordText);
}

enum class RecordText { kNone, kRead, kUnreadable };

// The record's bytes and its file's last-write time.
RecordText ReadRecordText(const std::string& workDir, std::string& text, uint64_t& stamped) {
  const std::string path = RecordPath(workDir);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? RecordText::kNone : RecordText::kUnreadable;
  }
  FILETIME written{};
  bool read = GetFileTime(file, nullptr, nullptr, &written) != FALSE;
  stamped = TicksOf(written);
  const DWORD size = GetFileSize(file, nullptr);
  read = read && size != INVALID_FILE_SIZE && size <= kLargestRecord;
  if (read) {
    text.resize(size);
    DWORD got = 0;
    read = size == 0 || (ReadFile(file, text.data(), size, &got, nullptr) && got == size);
  }
  CloseHandle(file);
  return read ? RecordText::kRead : RecordText::kUnreadable;
}

}  // namespace

std::string ReplacementDir(const std::string& workDir) { return JoinPath(workDir, kReplacementDirName); }

std::string ReplacementPathFor(const std::string& workDir, size_t index, const std::string& live) {
  return JoinPath(ReplacementDir(workDir), std::to_string(index + 1) + "." + NameOf(live));
}

bool PrepareReplacementDir(const std::string& workDir, DWORD* code) {
  const std::string dir = ReplacementDir(workDir);
  if (!FitsPath(dir)) {
    *code = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  if (RecordStands(workDir)) {
    *code = ERROR_ALREADY_EXISTS;
    return false;
  }
  DiscardReplacements(workDir);
  if (!CreateDirectoryA(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    *code = FailureCode();
    return false;
  }
  return true;
}

bool RestoreRecordStands(const std::string& workDir) { return !workDir.empty() && RecordStands(workDir); }

std::vector<std::string> WhyRestoreIsHeldBack(const std::string& workDir) {
  if (!RestoreRecordStands(workDir)) return {};
  std::vector<std::string> lines = {"A restore that was cut short is not resolved yet: nothing was restored.",
                                    "Its record: " + RecordPath(workDir)};
  RestoreRecord record;
  if (ReadRestoreRecord(workDir, record) != RecordFound::kRead) {
    lines.push_back("The record cannot be read (see restore.log); remove it once the files are checked.");
  } else if (lstrcmpiA(record.station.c_str(), StationName().c_str()) != 0) {
    lines.push_back("It is a restore of station " + record.station +
                    ", which finishes or undoes it when it starts or runs a backup.");
  } else if (!OwnedHere(record)) {
    lines.push_back("It is a restore of a copy of the program still running on this station.");
  } else {
    lines.push_back("It is kept for the operator (see restore.log); remove it once the files are checked.");
  }
  return lines;
}

void DiscardReplacements(const std::string& workDir) {
  const std::string dir = ReplacementDir(workDir);
  const std::string pattern = JoinPath(dir, "*");
  if (!FitsPath(pattern)) return;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (std::strcmp(entry.cFileName, kRecordName) == 0) continue;  // only its resolution removes it
    const std::string path = JoinPath(dir, entry.cFileName);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  RemoveDirectoryA(dir.c_str());
}

DWORD WriteRestoreRecord(const std::string& workDir, const RestoreRecord& record) {
  const std::string temp = JoinPath(ReplacementDir(workDir), kRecordTemp);
  const std::string path = RecordPath(workDir);
  if (!FitsPath(temp)) return ERROR_FILENAME_EXCED_RANGE;
  const std::string text = FormatRecord(record);
  HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FailureCode();
  DWORD written = 0;
  DWORD code = ERROR_SUCCESS;
  if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size())
    code = FailureCode();
  // The record must be on the disk before the first live file is replaced.
  if (code == ERROR_SUCCESS && !FlushFileBuffers(file)) code = FailureCode();
  CloseHandle(file);
  if (code == ERROR_SUCCESS && !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    code = FailureCode();
  if (code != ERROR_SUCCESS) DeleteFileA(temp.c_str());
  return code;
}

RecordFound ReadRestoreRecord(const std::string& workDir, RestoreRecord& record) {
  std::string text;
  uint64_t stamped = 0;
  switch (ReadRecordText(workDir, text, stamped)) {
    case RecordText::kNone:
      return RecordFound::kNone;
    case RecordText::kUnreadable:
      return RecordFound::kUnreadable;
    case RecordText::kRead:
      break;
  }
  if (!ParseRecord(text, record)) return RecordFound::kUnreadable;
  record.stamped = stamped;
  return RecordFound::kRead;
}

bool ReplaceLiveFiles(const std::string& workDir, const RestoreRecord& record, bool showProgress,
                      ReplaceFailure* failure) {
  for (const ReplacedFile& f : record.files) {
    if (!Matches(f.replacement, f) && Matches(f.live, f)) continue;  // replaced before a cut
    const DWORD code = PutReplacement(f.replacement.c_str(), f.live.c_str());
    if (code != ERROR_SUCCESS) {
      if (failure) *failure = ReplaceFailure{code, f.live};
      // One version again: what was already replaced goes back.
      if (PutBack(record, showProgress, nullptr)) RemoveRecord(workDir);
      return false;
    }
    LogReplace(f.source, f.live, showProgress);
  }
  RemoveRecord(workDir);
  return true;
}

void FinishCutShortRestore(const std::string& workDir) {
  if (workDir.empty()) return;
  std::string text;
  uint64_t stamped = 0;
  const RecordText found = ReadRecordText(workDir, text, stamped);
  if (found == RecordText::kNone) return;
  RestoreRecord record;
  if (found == RecordText::kUnreadable || !ParseRecord(text, record)) {
    Tell("A restore was cut short, and its record cannot be read:",
         RecordPath(workDir) + "\nNothing was changed. The files the restore saved before it began are in the "
                               "WorkDir's Error directory.",
         "unreadable\n" + text);
    return;
  }
  record.stamped = stamped;
  if (!OwnedHere(record)) return;
  const std::vector<std::string> outside = PathsOutside(record, workDir);
  if (!outside.empty()) {
    Tell("A restore record names files outside the places a restore works in, so it was not acted on:",
         FileList(outside) + "Nothing was changed. A restore of this program never names such files. Check the "
                             "record, then remove " +
             RecordPath(workDir) + ". No restore can run while it is there.",
         "outside\n" + text);
    return;
  }
  Resolve(workDir, record, text);
}

bool RecordWriterMayRun(const RestoreRecord& record, const ProcessLook& look, uint64_t systemStarted) {
  switch (look.state) {
    case ProcessLook::kGone:
      return false;
    case ProcessLook::kRunning:
      // An earlier release recorded no creation time: the process with the
      // id wrote the record only if it was there before the record was.
      return record.created != 0 ? look.created == record.created : look.created < record.stamped;
    case ProcessLook::kHidden:
      // Another account's or the system's process, whose start cannot be
      // read: a writer that began before the system last started is gone,
      // which is how most restores are cut short.
      return (record.created != 0 ? record.created : record.stamped) >= systemStarted;
  }
  return true;
}
