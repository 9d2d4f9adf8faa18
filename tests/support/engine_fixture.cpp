/*
 * Sets up a small installation for tests of backup runs: a program directory, a working directory
 * and a target path below it, published settings, and a clock set to one moment. Tests change
 * settings and call Publish, or write the ini file with WriteTargets, then run a step or the whole
 * backup and read the log and the recorded boxes. The clock, run flags, disk-space pin and
 * published settings are shared beyond one test, so SetUp and TearDown both reset them.
 */
#include "tests/support/engine_fixture.h"

#include "backup/account.h"
#include "backup/backup_run.h"
#include "backup/category.h"
#include "core/snapshot_stem.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/run_flags.h"

const uint64_t kBaseTime = 130486464000000000ULL;  // 2014-07-01 00:00:00 UTC

namespace {
const SYSTEMTIME kNow = MakeTime(2014, 7, 22, 8, 15, 3);
}  // namespace

void EngineTest::SetUp() {
  program = Lower(dir.path);
  SetProgramDir(program);
  work = program + "\\work";
  root = program + "\\backup";
  MakeDirs(work + "\\Data\\Log");
  MakeDirs(work + "\\Info");
  settings = Settings{};
  settings.WorkDir = work;
  settings.BackupTarget[0] = root;
  // The fresh run has to come before Publish and SetRun, which both write into it.
  run = BackupRun{};
  Publish();
  // A run of the morning of 2014-07-22, first stem of the day, on target 0.
  SetRun(0, kFirstStem, MakeTime(2014, 7, 22, 8, 0, 0));
  ResetRunFlags();
  ResetStepResults();
  // kNow has static storage, so the address passed here stays valid until TearDown passes null. It
  // lies 15 minutes and 3 seconds after the run date set above.
  PinLocalNow(&kNow);
  SetClockLocalTime(kNow);
  SetClockTime(SecondsFromLocal(kNow));
  PinAvailableDiskBytes(nullptr);
}

void EngineTest::TearDown() {
  PinLocalNow(nullptr);
  PinAvailableDiskBytes(nullptr);
  SetClockTime(0);
  ResetRunFlags();
  PublishSettings(Settings{});
}

std::string EngineTest::Ini() const { return Paths().MainIniPath; }
std::string EngineTest::BackupLog() const { return ReadFileBytes(Paths().BackupLogPath); }

void EngineTest::Publish() { run.settings = PublishSettings(settings); }

// Rebuilds settings from the defaults, so changes a test made before are lost. Targets beyond
// kTargetSlots are dropped, and slots without a target keep their default.
void EngineTest::PublishTargets(const std::vector<std::string>& targets) {
  settings = Settings{};
  settings.WorkDir = work;
  settings.ServerIniPath = work + "\\Programs\\vuduroda.ini";
  for (size_t i = 0; i < targets.size() && i < kTargetSlots; ++i) settings.BackupTarget[i] = targets[i];
  settings.FreeDiskSpaceError = 0;
  Publish();
}

// Writes the ini alone and leaves the published settings as they are. Three targets go to the keys
// Backup, Backup_1 and Backup_2; keys left from a longer earlier list are not removed.
void EngineTest::WriteTargets(const std::vector<std::string>& targets, int freeSpaceCheck, int limitMb) {
  WriteIni(Ini(), "Directory", "Dir", work.c_str());
  for (size_t i = 0; i < targets.size(); ++i) {
    const std::string key = i == 0 ? "Backup" : "Backup_" + std::to_string(i);
    WriteIni(Ini(), "Directory", key.c_str(), targets[i].c_str());
  }
  WriteIni(Ini(), "System5", "FreeDiskSpaceError", std::to_string(freeSpaceCheck).c_str());
  WriteIni(Ini(), "System5", "FreeDiskSpaceErrorMB", std::to_string(limitMb).c_str());
}

// The position in this list sets a file's time in FillWorkDir, so a name added in the middle
// shifts the times of those behind it.
const std::vector<std::string>& CategoryFiles() {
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
    // Gives each file a time of its own, one second apart: the first gets kBaseTime plus 100
    // seconds, the fifth, Data\alarms.db, plus 104.
    Touch(path, 100 + n++);
  }
}

void EngineTest::SetRun(int target, unsigned stem, const SYSTEMTIME& date) {
  RunContext& context = run.context;
  context.CurrentTarget = target;
  context.RunTime = stem;
  context.RunDate = date;
  context.StepResult = 1;
}

void EngineTest::MakeTree(const std::string& target, const SYSTEMTIME& date) {
  for (const char* sub : {"Data\\LAST", "Data\\Log\\LAST", "Info\\LAST"}) MakeDirs(target + "\\" + sub);
  MakeDirs(target + "\\Info\\" + DayStem(date));
}

int EngineTest::BoxesContaining(const std::string& text) const { return CountBoxesContaining(outlets, text); }

int EngineTest::LogLinesContaining(const std::string& text) const { return CountLinesContaining(BackupLog(), text); }

std::vector<std::string> EngineTest::LogTexts() const { return LogEntryTexts(BackupLog()); }

std::vector<std::string> EngineTest::BoxCaptions() const {
  std::vector<std::string> captions;
  for (const RecordedBox& box : outlets.boxes) captions.push_back(box.caption);
  return captions;
}

int EngineTest::CountBoxes(const std::string& caption, const std::string& textPart) const {
  int n = 0;
  for (const RecordedBox& box : outlets.boxes) {
    if (box.caption.find(caption) != std::string::npos && box.text.find(textPart) != std::string::npos) ++n;
  }
  return n;
}

void Touch(const std::string& path, int offsetSeconds) {
  SetLastWriteTime(path, kBaseTime + static_cast<uint64_t>(offsetSeconds) * kSecond);
}

void WriteFileAt(const std::string& path, const std::string& content, uint64_t time) {
  WriteFileBytes(path, content);
  if (time) SetLastWriteTime(path, time);
}

uint64_t TimeAt(int seconds) {
  // 2014-07-22 06:00:00 UTC as a file time, plus the offset.
  return 130505256000000000ULL + static_cast<uint64_t>(seconds) * kSecond;
}

// Calls the thread function directly on the test's own thread, so it has returned before the test
// looks at the results.
void RunBackupOnce() { BackupRunThread(nullptr); }
