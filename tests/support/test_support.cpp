/*
 * Supplies the tests with scratch directories, file and ini helpers, a recorder for the program's
 * outlets and names for temporary copies. OutletRecorder points the outlets at the Rec functions,
 * which append to the active recorder under recorderLock. The file helpers raise no error: a
 * failed read gives an empty or zero result, a failed write passes silently, so a test has to
 * check what it relies on. CopyPathWith is the one place here that spells out a temporary copy's
 * name, and TemporaryCopiesBelow finds such files by their ending.
 */
#include "tests/support/test_support.h"

#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/outlets.h"
#include "platform/staging.h"

namespace {

// Atomic, so directories made on different threads of one process get different numbers.
std::atomic<unsigned> tempCounter{0};
// Guards activeRecorder and the appends, as outlets may be called from a run's own thread.
// CountBoxesContaining reads the boxes without it, so call that once no thread shows boxes any
// more.
std::mutex recorderLock;
OutletRecorder* activeRecorder = nullptr;

void RecProgress(const char* text) {
  std::lock_guard<std::mutex> hold(recorderLock);
  if (activeRecorder) activeRecorder->progress.push_back(text);
}
void RecStatus(StatusKind kind) {
  std::lock_guard<std::mutex> hold(recorderLock);
  if (activeRecorder) activeRecorder->statuses.push_back(kind);
}
void RecButtons(bool enable) {
  std::lock_guard<std::mutex> hold(recorderLock);
  if (activeRecorder) activeRecorder->launchButtons.push_back(enable);
}
int RecBox(int owner, const char* text, const char* caption, unsigned type) {
  std::lock_guard<std::mutex> hold(recorderLock);
  // Without a recorder the box is answered at once, so a late call cannot block a test on a real
  // dialog.
  if (!activeRecorder) return IDOK;
  activeRecorder->boxes.push_back({owner, text, caption, type});
  return activeRecorder->answer;
}
void RecLine(const char* text, bool select) {
  std::lock_guard<std::mutex> hold(recorderLock);
  if (activeRecorder) activeRecorder->lines.push_back({text, select});
}
void RecControls(bool enable) {
  std::lock_guard<std::mutex> hold(recorderLock);
  if (activeRecorder) activeRecorder->restoreControls.push_back(enable);
}
void RecLock(int kind) {
  std::lock_guard<std::mutex> hold(recorderLock);
  if (activeRecorder) activeRecorder->copyBackLocks.push_back(kind);
}

}  // namespace

TempDir::TempDir() {
  char base[MAX_PATH];
  GetTempPathA(sizeof base, base);
  char name[MAX_PATH];
  // GetTempPathA ends its result with a backslash, so the name follows directly, as in
  // C:\Temp\tvtest-312-0.
  std::snprintf(name, sizeof name, "%stvtest-%lu-%u", base, GetCurrentProcessId(), tempCounter++);
  path = name;
  if (!path.empty() && path.back() == '\\') path.pop_back();
  // A process with the same id may have left a directory of this name, and its files would show up
  // in the test.
  RemoveTree(path);
  MakeDirs(path);
}

TempDir::~TempDir() { RemoveTree(path); }

void MakeDirs(const std::string& path) {
  // Starting at 3 skips the drive root. For C:\a\b the calls are for C:\a at i = 4 and C:\a\b at i
  // = 6; a directory that exists already only makes its call fail, which is ignored.
  for (size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
  }
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  // CREATE_ALWAYS has already emptied the file, so empty bytes need no write and leave a file of
  // length 0.
  if (!bytes.empty()) WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
}

std::string ReadFileBytes(const std::string& path) {
  // Sharing for writing allows reading a file that another process is still appending to. A
  // missing file and an empty one both give "", which the polling in AwaitHold and Recorded
  // depends on.
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::string();
  std::string data;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0) data.append(chunk, got);
  CloseHandle(f);
  return data;
}

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  // The failure value has each bit set, the directory bit included, so without the first test a
  // missing path would count as a directory.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = entry.cFileName;
      // Following these two entries would lead back into this directory and up into its parent.
      if (name == "." || name == "..") continue;
      std::string child = path + "\\" + name;
      // A read-only file cannot be deleted, so the attribute goes first. The directory test below
      // uses the attributes found by the search, which this call does not alter.
      SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(child);
      else DeleteFileA(child.c_str());
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  // RemoveDirectoryA takes only an empty directory, hence the contents first, and the search is
  // closed so that it no longer holds the directory open.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryA(path.c_str());
}

std::vector<std::string> ListNames(const std::string& dir, const char* pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((dir + "\\" + pattern).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // Besides "." and ".." this leaves out other names with a leading dot, among them those
    // CopyPathWith makes; TemporaryCopiesBelow lists these.
    if (entry.cFileName[0] != '.') names.push_back(entry.cFileName);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  // The order of a directory search depends on the file system; sorting lets tests compare whole
  // lists.
  std::sort(names.begin(), names.end());
  return names;
}

uint64_t LastWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

void SetLastWriteTime(const std::string& path, uint64_t time) {
  // Backup semantics let the call open a directory as well, so its time can be set like a file's.
  HANDLE f = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  FILETIME ft{static_cast<DWORD>(time & 0xffffffffu), static_cast<DWORD>(time >> 32)};
  // The null pointers leave the creation and last-access times as they are.
  SetFileTime(f, nullptr, nullptr, &ft);
  CloseHandle(f);
}

void WriteIni(const std::string& file, const char* section, const char* key, const char* value) {
  // Windows takes a null value as an order to delete the key, and a null key as one to delete the
  // whole section.
  WritePrivateProfileStringA(section, key, value, file.c_str());
}

std::string ReadIni(const std::string& file, const char* section, const char* key, const char* fallback) {
  // A value longer than 1023 characters comes back cut.
  char buffer[1024];
  GetPrivateProfileStringA(section, key, fallback, buffer, sizeof buffer, file.c_str());
  return buffer;
}

SYSTEMTIME MakeTime(int year, int month, int day, int hour, int minute, int second) {
  // The day of the week and the milliseconds stay 0; the day of the week is not worked out from
  // the date.
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  return t;
}

OutletRecorder::OutletRecorder() {
  std::lock_guard<std::mutex> hold(recorderLock);
  // The newest recorder receives the calls, so a test should have only one alive: the end of
  // either clears the pointer for both.
  activeRecorder = this;
  Outlets& o = TheOutlets();
  o.ProgressText = RecProgress;
  o.ShowStatus = RecStatus;
  o.LaunchButtons = RecButtons;
  o.MessageBox = RecBox;
  o.RestoreLine = RecLine;
  o.RestoreControls = RecControls;
  o.LockCopyBack = RecLock;
}

OutletRecorder::~OutletRecorder() {
  // Waiting for the lock lets an append on another thread finish before the recorder's lists are
  // destroyed.
  std::lock_guard<std::mutex> hold(recorderLock);
  activeRecorder = nullptr;
  ResetOutlets();
}

std::string Lower(std::string text) {
  CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

int CountBoxesContaining(const OutletRecorder& outlets, const std::string& piece) {
  int n = 0;
  for (const RecordedBox& b : outlets.boxes)
    if (b.text.find(piece) != std::string::npos || b.caption.find(piece) != std::string::npos) ++n;
  return n;
}

int CountLinesContaining(const std::string& text, const std::string& piece) {
  int n = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line feed still counts. Lines are counted, not occurrences: "ab
    // ab\nab" holds "ab" in 2 lines.
    if (end == std::string::npos) end = text.size();
    if (text.substr(start, end - start).find(piece) != std::string::npos) ++n;
    start = end + 1;
  }
  return n;
}

std::vector<std::string> LogEntryTexts(const std::string& log) {
  std::vector<std::string> texts;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    // The first arrow ends the stamp, so a later one stays in the text: "Copy a -> b" comes out
    // whole.
    const size_t arrow = line.find(" -> ");
    // "2014.07.22 - 08:15:03 -> ": the stamp is 21 characters.
    if (arrow == 21 && line[4] == '.' && line[11] == '-') texts.push_back(line.substr(arrow + 4));
    start = end + 2;
  }
  return texts;
}

DWORD GdiObjectCount() {
  // The system's own count is used whenever it is not zero; the table below is read only
  // otherwise.
  if (DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)) return n;
  // The PEB's GdiSharedHandleTable: 24-byte entries on x64, the type byte at
  // 14 non-zero while the entry is in use.
#ifdef __GNUC__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"  // MinGW's gs-segment read looks out of bounds to GCC
#endif
  const auto* peb = reinterpret_cast<const unsigned char*>(NtCurrentTeb()->ProcessEnvironmentBlock);
#ifdef __GNUC__
#pragma GCC diagnostic pop
#endif
  const auto* table = *reinterpret_cast<const unsigned char* const*>(peb + 0xF8);
  if (!table) return 0;
  DWORD n = 0;
  // A GDI handle carries its table index in the low 16 bits, hence 65536 entries.
  for (size_t i = 0; i < 0x10000; ++i) {
    const unsigned char* entry = table + i * 24;
    if (*reinterpret_cast<const uint64_t*>(entry) != 0 && entry[14] != 0) ++n;
  }
  return n;
}

namespace {

// A process id no process has here: ids are multiples of four.
constexpr unsigned long kGoneProcess = 0xfffffff1UL;

unsigned long SecondsNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const unsigned long long ticks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // File times count steps of 100 nanoseconds from 1601; the subtraction moves the start to 1970,
  // the division leaves whole seconds.
  return static_cast<unsigned long>((ticks - 116444736000000000ULL) / 10000000ULL);
}

std::string CopyPathWith(const std::string& dir, const std::string& name, const std::string& station,
                         unsigned long pid, unsigned long stamp) {
  char tag[64];
  // Process id and time are written in hexadecimal: t.dbf from station PC1 with id 260 and stamp
  // 4096 becomes .t.dbf.PC1-104-1000.tvpart.
  std::snprintf(tag, sizeof tag, "%s-%lx-%lx", station.c_str(), pid, stamp);
  return dir + "\\." + name + "." + tag + ".tvpart";
}

}  // namespace

std::string CrashedCopyPath(const std::string& dir, const std::string& name) {
  // This station's name with an id that no process has looks like a copy whose maker has ended.
  return CopyPathWith(dir, name, StationName(), kGoneProcess, SecondsNow());
}

std::string ForeignCopyPath(const std::string& dir, const std::string& name, const char* station,
                            unsigned secondsAgo) {
  // The stamp is moved back by secondsAgo, so a test can choose the copy's age without waiting.
  return CopyPathWith(dir, name, station, 0x104, SecondsNow() - secondsAgo);
}

std::string SignedCopyPath(const std::string& dir, const std::string& name, const std::string& station,
                           unsigned long pid) {
  // Station and id are the caller's choice, so the name can also carry the id of a running
  // process.
  return CopyPathWith(dir, name, station, pid, SecondsNow());
}

std::vector<std::string> TemporaryCopiesBelow(const std::string& dir) {
  std::vector<std::string> found;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    const std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "\\" + name;
    // A directory is searched but not listed itself, even if its name has the ending. The length
    // test leaves out a file called just ".tvpart".
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      for (const std::string& inner : TemporaryCopiesBelow(path)) found.push_back(inner);
    } else if (name.size() > 7 && name.compare(name.size() - 7, 7, ".tvpart") == 0) {
      found.push_back(path);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return found;
}
