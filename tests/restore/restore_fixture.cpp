/*
 * Builds the surroundings a restore run needs and turns what the run recorded into plain strings
 * that tests can compare. SetUp lays out the directory trees, resets the run flags, fixes the time
 * and publishes settings naming those trees. TearDown unpins the clock and publishes default
 * settings, because that state is reached through global functions and outlives the fixture
 * object. The free functions supply database pairs with predictable bytes and the requests passed
 * to the restore workers.
 */
#include "tests/restore/restore_fixture.h"

#include <cstdio>

#include "core/settings.h"
#include "platform/clock.h"
#include "platform/run_flags.h"

void RestoreFixture::SetUp() {
  work = root / "work";
  target = root / "backup";
  for (const char* dir : {"Data\\Log", "Info", "Programs"}) MakeDirs(work + "\\" + dir);
  for (const char* dir : {"Data\\LAST", "Data\\Log\\LAST", "Info\\LAST"}) MakeDirs(target + "\\" + dir);
  MakeDirs(root / "prog");
  SetProgramDir(root / "prog");
  ResetRunFlags();
  SetTimeZoneQuotient(0);
  StartAt(MakeTime(2014, 7, 21, 15, 20, 0));
  Publish();
}

void RestoreFixture::TearDown() {
  PinLocalNow(nullptr);
  ResetRunFlags();
  PublishSettings(Settings{});
}

void RestoreFixture::StartAt(const SYSTEMTIME& when) {
  PinLocalNow(&when);
  SetClockLocalTime(when);
}

void RestoreFixture::Publish(int lastDailyBackupNo) {
  Settings s;
  s.WorkDir = work;
  s.BackupTarget[kSlot] = target;
  s.LastDailyBackupNo = lastDailyBackupNo;
  PublishSettings(s);
}

std::vector<std::string> RestoreFixture::LineTexts() const {
  std::vector<std::string> texts;
  for (const RecordedLine& line : outlets.lines) texts.push_back(line.text);
  return texts;
}

std::vector<std::string> RestoreFixture::SelectedTexts() const {
  std::vector<std::string> texts;
  for (const RecordedLine& line : outlets.lines) {
    if (line.selected) texts.push_back(line.text);
  }
  return texts;
}

std::vector<std::string> RestoreFixture::RestoreLogEntries() const {
  const std::string log = ReadFileBytes(Paths().RestoreLogPath);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find("\r\n", at);
    // A last line without a line break still counts; at then passes the end of the log and the
    // loop stops.
    if (end == std::string::npos) end = log.size();
    lines.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  std::vector<std::string> entries;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t arrow = lines[i].find(" -> ");
    if (arrow == std::string::npos) continue;
    std::string entry = lines[i].substr(arrow + 4);
    // A following line that starts with a tab belongs to this entry and is consumed here: "x ->
    // Copy A" and "\tto B" become "Copy A|to B". Lines without an arrow are otherwise skipped.
    if (i + 1 < lines.size() && !lines[i + 1].empty() && lines[i + 1][0] == '\t') {
      entry += '|';
      entry += lines[++i].substr(1);
    }
    entries.push_back(entry);
  }
  return entries;
}

std::string PairBytes(const std::string& stem, const char* extension, const std::string& tag) {
  return stem + extension + ":" + tag;
}

void WritePair(const std::string& dir, const std::string& stem, const std::string& tag) {
  WriteFileBytes(dir + "\\" + stem + ".db", PairBytes(stem, ".db", tag));
  WriteFileBytes(dir + "\\" + stem + ".mb", PairBytes(stem, ".mb", tag));
}

RestoreRequest RequestFor(RestoreKind kind, const std::string& stem, int target) {
  RestoreRequest request;
  request.kind = kind;
  request.target = target;
  // A stem longer than the request's fixed buffer is cut to fit and still terminated.
  std::snprintf(request.stem, sizeof request.stem, "%s", stem.c_str());
  return request;
}

RestoreRequest* NewRequest(RestoreKind kind, const std::string& stem, int target) {
  return new RestoreRequest(RequestFor(kind, stem, target));
}
