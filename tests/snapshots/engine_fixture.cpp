/*
 * Gives the snapshot tests a working directory, one backup target and a run context, all below a
 * temporary directory. SetUp puts the run flags, settings, step results and clock into a known
 * state and leaves the run on target 0; TearDown resets the clock and publishes default settings.
 * Publish stores what it published in run, so a test that edits settings has to publish again
 * before its next step.
 */
#include "tests/snapshots/engine_fixture.h"

#include <cstdio>

#include "backup/category.h"
#include "backup/copy.h"
#include "platform/clock.h"
#include "platform/run_flags.h"

void EngineTest::SetUp() {
  ResetRunFlags();
  SetProgramDir(dir.path);
  work = dir / "work";
  root = dir / "set0";
  settings = Settings{};
  settings.WorkDir = work;
  settings.BackupTarget[0] = root;
  Publish();
  MakeDirs(work + "\\Data\\Log");
  MakeDirs(work + "\\Info");
  ResetStepResults();
  run.job = CopyJob{};
  SetRun(0, kFirstStem, MakeTime(2014, 7, 22, 8, 0, 0));
  SetClockLocalTime(MakeTime(2014, 7, 22, 8, 0, 0));
}

void EngineTest::TearDown() {
  PinLocalNow(nullptr);
  SetClockTime(0);
  PublishSettings(Settings{});
}

void EngineTest::SetRun(int target, unsigned stem, const SYSTEMTIME& date) {
  RunContext& context = run.context;
  context.CurrentTarget = target;
  context.RunTime = stem;
  context.RunDate = date;
  context.StepResult = 1;
}

void EngineTest::MakeTree(const std::string& target, const SYSTEMTIME& date) {
  char day[16];
  std::snprintf(day, sizeof day, "%04d%02d%02d", date.wYear, date.wMonth, date.wDay);
  for (const char* sub : {"Data\\LAST", "Data\\Log\\LAST", "Info\\LAST"}) MakeDirs(target + "\\" + sub);
  MakeDirs(target + "\\Info\\" + day);
}

std::vector<std::string> EngineTest::LogTexts() const {
  const std::string log = ReadFileBytes(Paths().BackupLogPath);
  std::vector<std::string> texts;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    const size_t arrow = line.find(" -> ");
    // Lines that start with a tab are left out even when they hold an arrow. The text begins after
    // the first " -> ", four characters long, so a later arrow stays part of the text.
    if (arrow != std::string::npos && line[0] != '\t') texts.push_back(line.substr(arrow + 4));
    start = end + 2;
  }
  return texts;
}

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

void WriteFileAt(const std::string& path, const std::string& content, uint64_t time) {
  WriteFileBytes(path, content);
  // Has to come after the write, which would otherwise replace the chosen time with the current
  // one.
  if (time) SetLastWriteTime(path, time);
}

uint64_t TimeAt(int seconds) {
  // 2014-07-22 06:00:00 UTC as a file time, plus the offset.
  return 130505256000000000ULL + static_cast<uint64_t>(seconds) * kSecond;
}
