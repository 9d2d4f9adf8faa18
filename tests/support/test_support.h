// Shared test helpers: a fresh temporary directory per test, file helpers,
// and recorders for the engine's outlets.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// A fresh directory below the system's temporary directory, removed with
// everything in it when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "\\" + name; }
  std::string path;  // no trailing backslash
};

void MakeDirs(const std::string& path);  // creates every missing level
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);  // "" when missing
bool FileExists(const std::string& path);
bool DirExists(const std::string& path);
void RemoveTree(const std::string& path);
std::vector<std::string> ListNames(const std::string& dir, const char* pattern = "*");  // sorted, no dot entries

// Last-write time as 100-ns units since 1601; settable for "newer" tests.
uint64_t LastWriteTime(const std::string& path);
void SetLastWriteTime(const std::string& path, uint64_t time);
constexpr uint64_t kSecond = 10000000ULL;

void WriteIni(const std::string& file, const char* section, const char* key, const char* value);
std::string ReadIni(const std::string& file, const char* section, const char* key, const char* fallback = "<missing>");

SYSTEMTIME MakeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Records everything the engine shows through the outlets, and answers
// message boxes with a chosen button. Installed on construction, restored to
// the defaults on destruction.
struct RecordedBox {
  int owner;
  std::string text;
  std::string caption;
  unsigned type;
};
struct RecordedLine {
  std::string text;
  bool selected;
};
struct OutletRecorder {
  OutletRecorder();
  ~OutletRecorder();
  std::vector<std::string> progress;
  std::vector<int> statuses;
  std::vector<bool> launchButtons;
  std::vector<RecordedBox> boxes;
  std::vector<RecordedLine> lines;
  std::vector<bool> restoreControls;
  std::vector<int> copyBackLocks;
  int answer = IDOK;  // what every message box returns
};

// ---- Readers of what the program showed and wrote -------------------------
// text lower-cased, as the program lower-cases its paths.
std::string Lower(std::string text);
// Boxes whose text or caption contains piece.
int CountBoxesContaining(const OutletRecorder& outlets, const std::string& piece);
// Lines of text (a log) containing piece.
int CountLinesContaining(const std::string& text, const std::string& piece);
// The texts of a log's entries ("YYYY.MM.DD - HH:MM:SS -> text"), without
// their time stamps and without the indented lines that follow them.
std::vector<std::string> LogEntryTexts(const std::string& log);

// GDI objects of this process: the platform's count (GetGuiResources) where
// it gives one, else the entries in use of the process's GDI handle table,
// which is what Wine offers.
DWORD GdiObjectCount();

// ---- Temporary copies as a crash leaves them ------------------------------
// The path of a temporary copy of name in dir as a run of this station that
// was killed in mid-copy leaves it (its process is gone).
std::string CrashedCopyPath(const std::string& dir, const std::string& name);
// The same as another station leaves it, made secondsAgo before now.
std::string ForeignCopyPath(const std::string& dir, const std::string& name, const char* station,
                            unsigned secondsAgo);
// The same as the process pid of station makes it now.
std::string SignedCopyPath(const std::string& dir, const std::string& name, const std::string& station,
                           unsigned long pid);
// Every temporary copy (".tvpart") below dir, recursively.
std::vector<std::string> TemporaryCopiesBelow(const std::string& dir);
