/*
 * Gives each test a small installation in a temporary directory, with the means to fill it and to
 * read back boxes and log lines. SetUp points the program at that directory, publishes default
 * settings and resets the flags, step results and clock, which outlive a single test.
 * PublishTargets hands settings straight to run for tests that call single steps, while
 * WriteTargets goes through the ini that a whole run loads. FillWorkDir writes the list
 * CategoryFiles returns, so a test can check a backup name by name.
 */
#include "tests/backup/engine_fixture.h"

#include <sstream>

#include "backup/account.h"
#include "backup/backup_run.h"
#include "backup/category.h"
#include "backup/copy.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/run_flags.h"

const uint64_t kBaseTime = 130486464000000000ULL;  // 2014-07-01 00:00:00 UTC

namespace {
const SYSTEMTIME kNow = MakeTime(2014, 7, 22, 8, 15, 3);

std::string Lower(std::string s) {
  CharLowerBuffA(s.data(), static_cast<DWORD>(s.size()));
  return s;
}
}  // namespace

void EngineTest::SetUp() {
  // Lower-case from the start, because the settings lower-case their paths and tests compare them
  // as plain strings.
  program = Lower(dir.path);
  SetProgramDir(program);
  work = program + "\\work";
  root = program + "\\backup";
  MakeDirs(work);
  run = MakeBackupRun(PublishSettings(Settings{}));
  ResetRunFlags();
  ResetStepResults();
  PinLocalNow(&kNow);
  SetClockLocalTime(kNow);
  SetClockTime(SecondsFromLocal(kNow));
  PinAvailableDiskBytes(nullptr);
}

void EngineTest::TearDown() {
  // The pins are process-wide, so they must not outlast the test that set them.
  PinLocalNow(nullptr);
  PinAvailableDiskBytes(nullptr);
  ResetRunFlags();
}

std::string EngineTest::Ini() const { return Paths().MainIniPath; }
std::string EngineTest::BackupLog() const { return ReadFileBytes(Paths().BackupLogPath); }

void EngineTest::PublishTargets(const std::vector<std::string>& targets) {
  Settings s;
  s.WorkDir = work;
  s.ServerIniPath = work + "\\Programs\\vuduroda.ini";
  // The position in the list is the slot number; targets beyond kTargetSlots are dropped.
  for (size_t i = 0; i < targets.size() && i < kTargetSlots; ++i) s.BackupTarget[i] = targets[i];
  s.FreeDiskSpaceError = 0;
  run.settings = PublishSettings(s);
}

void EngineTest::WriteTargets(const std::vector<std::string>& targets, int freeSpaceCheck, int limitMb) {
  WriteIni(Ini(), "Directory", "Dir", work.c_str());
  for (size_t i = 0; i < targets.size(); ++i) {
    // Slot 0 has the bare key, so three targets give Backup, Backup_1 and Backup_2.
    const std::string key = i == 0 ? "Backup" : "Backup_" + std::to_string(i);
    WriteIni(Ini(), "Directory", key.c_str(), targets[i].c_str());
  }
  WriteIni(Ini(), "System5", "FreeDiskSpaceError", std::to_string(freeSpaceCheck).c_str());
  WriteIni(Ini(), "System5", "FreeDiskSpaceErrorMB", std::to_string(limitMb).c_str());
}

const std::vector<std::string>& CategoryFiles() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<std::string> files = [] {
    std::vector<std::string> f = {
        "Data\\20140722.db",     "Data\\20140722.mb",      "Data\\Log\\201407.db", "Data\\Log\\201407.mb",
        "Data\\alarms.db",      "Data\\alarms.mb",
        "Data\\CallerID\\c.txt", "Data\\Test\\t.txt",      "Codetbl\\codes.ini",   "Codetbl\\Basic\\b.db",
        "Codetbl\\Custom\\u.db", "Doit\\d.db",             "Bitmap\\map.bmp",      "Bitmap\\logo.gif",
    };
    for (const char* name : FullInfoFiles) f.push_back(std::string("Info\\") + name);
    for (const char* name : StatusInfoFiles) f.push_back(std::string("Info\\") + name);
    return f;
  }();
  return files;
}

void EngineTest::FillWorkDir() {
  int n = 0;
  for (const std::string& name : CategoryFiles()) {
    const std::string path = work + "\\" + name;
    MakeDirs(path.substr(0, path.rfind('\\')));
    WriteFileBytes(path, "contents of " + name);
    // Times rise by one second per file: the first gets kBaseTime + 100 s (00:01:40), the third
    // 00:01:42.
    Touch(path, 100 + n++);
  }
}

int EngineTest::BoxesContaining(const std::string& text) const {
  int n = 0;
  // A box with the text in both body and caption counts once.
  for (const RecordedBox& b : outlets.boxes)
    if (b.text.find(text) != std::string::npos || b.caption.find(text) != std::string::npos) ++n;
  return n;
}

int EngineTest::LogLinesContaining(const std::string& text) const {
  std::istringstream lines(BackupLog());
  std::string line;
  int n = 0;
  while (std::getline(lines, line))
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

void Touch(const std::string& path, int offsetSeconds) {
  SetLastWriteTime(path, kBaseTime + static_cast<uint64_t>(offsetSeconds) * kSecond);
}

void RunBackupOnce() { BackupRunThread(nullptr); }
