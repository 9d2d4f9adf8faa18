#include "backup/restore_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/event_log.h"
#include "core/suite.h"
#include "platform/clock.h"
#include "platform/outlets.h"
#include "platform/paths.h"
#include "platform/safe_copy.h"
#include "platform/staging.h"

namespace {

constexpr char kStageName[] = ".tvrestore";
constexpr char kRecordName[] = "record";
constexpr char kRecordTemp[] = "record.new";
constexpr char kHeader[] = "TAVRO Start restore record 1";
constexpr char kRecoveryCaption[] = "TAVRO Start - Restore";
// A record is a few lines per file; anything far larger is not one.
constexpr DWORD kLargestRecord = 1 << 20;
// Files named in the box before "and n more".
constexpr size_t kListedInBox = 8;

std::string RecordPath(const std::string& workDir) { return JoinWhole(RestoreStageDir(workDir), kRecordName); }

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

// Whether the file at path is exactly the staged copy (size and last-write
// time, which the copy carries from its source).
bool Matches(const std::string& path, const ReplacedFile& f) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return size == f.size && CompareFileTime(&data.ftLastWriteTime, &f.written) == 0;
}

std::string FormatRecord(const RestoreRecord& record) {
  std::string text = std::string(kHeader) + "\r\n";
  text += "station=" + record.station + "\r\n";
  text += "process=" + Hex(record.pid) + "\r\n";
  for (const ReplacedFile& f : record.files) {
    text += "file=" + f.live + "|" + f.staged + "|" + f.safety + "|" + f.source + "|" + Hex(f.size) + "|" +
            Hex(TicksOf(f.written)) + "\r\n";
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
  if (!ParseHex(fields[4], f.size) || !ParseHex(fields[5], written)) return false;
  f.live = fields[0];
  f.staged = fields[1];
  f.safety = fields[2];
  f.source = fields[3];
  f.written = FileTimeOf(written);
  return true;
}

// Every line as written, and nothing else: a record that is not so is not
// acted on.
bool ParseRecord(const std::string& text, RestoreRecord& record) {
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.size() < 4 || lines[0] != kHeader) return false;
  std::string value;
  uint64_t pid = 0;
  if (!TakeValue(lines[1], "station=", record.station) || record.station.empty()) return false;
  if (!TakeValue(lines[2], "process=", value) || !ParseHex(value, pid)) return false;
  record.pid = static_cast<unsigned long>(pid);
  record.files.clear();
  for (size_t i = 3; i + 1 < lines.size(); ++i) {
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
  DiscardRestoreStage(workDir);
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

// Puts back every file that holds its staged copy: from its safety copy, or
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
std::string FileList(const RestoreRecord& record) {
  std::string list;
  for (size_t i = 0; i < record.files.size() && i < kListedInBox; ++i) list += record.files[i].live + "\n";
  if (record.files.size() > kListedInBox) {
    list += "and " + std::to_string(record.files.size() - kListedInBox) + " more files\n";
  }
  return list;
}

std::string CauseText(const ReplaceFailure& failure) {
  return failure.path + " (" + std::to_string(failure.code) + ")";
}

// What this process last told of a record that stays: a backup run every
// minute that finds the same unresolved record does not show it again.
std::string lastTold;

// One box and one "restore.log" entry say what was found and done.
void Tell(const std::string& headline, const std::string& rest, bool recordKept = false) {
  const std::string text = headline + "\n" + rest;
  if (recordKept && text == lastTold) return;
  lastTold = recordKept ? text : std::string();
  // Logged before the box: the log keeps it even if nobody answers.
  std::string detail = rest;
  for (char& c : detail)
    if (c == '\n') c = ' ';
  AppendLog(headline.c_str(), nullptr, detail.c_str(), kRestoreLogFile);
  TheOutlets().MessageBox(kOwnerNone, text.c_str(), kRecoveryCaption, MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

bool OwnedHere(const RestoreRecord& record) {
  if (lstrcmpiA(record.station.c_str(), StationName().c_str()) != 0) return false;
  return record.pid == GetCurrentProcessId() || !ProcessAlive(record.pid);
}

void Resolve(const std::string& workDir, const RestoreRecord& record) {
  bool lost = false;
  bool pending = false;
  for (const ReplacedFile& f : record.files) {
    if (Matches(f.staged, f)) {
      pending = true;
    } else if (!Matches(f.live, f)) {
      lost = true;  // neither staged nor in place: this version cannot be made whole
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
       files, true);
}

}  // namespace

std::string RestoreStageDir(const std::string& workDir) { return JoinWhole(workDir, kStageName); }

std::string StagedPathFor(const std::string& workDir, size_t index, const std::string& live) {
  return JoinWhole(RestoreStageDir(workDir), std::to_string(index + 1) + "." + NameOf(live));
}

bool PrepareRestoreStage(const std::string& workDir, DWORD* code) {
  const std::string stage = RestoreStageDir(workDir);
  if (!FitsPath(stage)) {
    *code = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  if (RecordStands(workDir)) {
    *code = ERROR_ALREADY_EXISTS;
    return false;
  }
  DiscardRestoreStage(workDir);
  if (!CreateDirectoryA(stage.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    *code = FailureCode();
    return false;
  }
  return true;
}

void DiscardRestoreStage(const std::string& workDir) {
  const std::string stage = RestoreStageDir(workDir);
  std::string pattern;
  if (!JoinPath(stage, "*", pattern)) return;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (std::strcmp(entry.cFileName, kRecordName) == 0) continue;  // only its resolution removes it
    const std::string path = JoinWhole(stage, entry.cFileName);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  RemoveDirectoryA(stage.c_str());
}

DWORD WriteRestoreRecord(const std::string& workDir, const RestoreRecord& record) {
  const std::string temp = JoinWhole(RestoreStageDir(workDir), kRecordTemp);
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
  const std::string path = RecordPath(workDir);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? RecordFound::kNone : RecordFound::kUnreadable;
  }
  std::string text;
  const DWORD size = GetFileSize(file, nullptr);
  bool read = size != INVALID_FILE_SIZE && size <= kLargestRecord;
  if (read) {
    text.resize(size);
    DWORD got = 0;
    read = size == 0 || (ReadFile(file, text.data(), size, &got, nullptr) && got == size);
  }
  CloseHandle(file);
  return read && ParseRecord(text, record) ? RecordFound::kRead : RecordFound::kUnreadable;
}

bool ReplaceLiveFiles(const std::string& workDir, const RestoreRecord& record, bool showProgress,
                      ReplaceFailure* failure) {
  for (const ReplacedFile& f : record.files) {
    if (!Matches(f.staged, f) && Matches(f.live, f)) continue;  // replaced before a cut
    const DWORD code = PublishStaged(f.staged.c_str(), f.live.c_str());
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
  RestoreRecord record;
  switch (ReadRestoreRecord(workDir, record)) {
    case RecordFound::kNone:
      return;
    case RecordFound::kUnreadable:
      Tell("A restore was cut short, and its record cannot be read:",
           RecordPath(workDir) + "\nNothing was changed. The files the restore saved before it began are in the "
                                 "WorkDir's Error directory.",
           true);
      return;
    case RecordFound::kRead:
      if (OwnedHere(record)) Resolve(workDir, record);
      return;
  }
}
