/*
 * Builds a private program directory, work directory and two backup targets for each test, runs
 * the backup in-process, and judges the targets file by file. SetUp resets the process-wide
 * settings, flags and clocks. A scenario then writes files through Put, which remembers every
 * content written, and Configure puts the directories into the ini. After Backup, the Expect
 * methods compare the targets with the live files or with a state taken earlier, and add to the
 * fixture's counters. TearDown hands those counters to Tally, which gathers them across tests for
 * PrintTally.
 */
#include "tests/reliability/reliability_fixture.h"

#include <cstdio>
#include <mutex>
#include <sstream>

#include "backup/account.h"
#include "backup/backup_run.h"
#include "backup/category.h"
#include "backup/copy.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/outlets.h"
#include "platform/run_flags.h"
#include "tests/support/page_stamp.h"

namespace {

struct Row {
  std::string scenario;
  int faults = 0, runs = 0, checked = 0, lost = 0, torn = 0, left = 0;
};
// Guards tally, which outlives the single tests; Tally and PrintTally both hold it for their whole
// length.
std::mutex tallyLock;
std::vector<Row> tally;

// 2014-07-01 00:00 UTC as a file time: every WorkDir write moves on from here.
constexpr uint64_t kFileBase = 130486464000000000ULL;

struct Category {
  const char* dir;  // below WorkDir and ROOT
  // A category with one pattern leaves the second entry null, and MirroredFiles skips it.
  const char* patterns[2];
};
const Category kCategories[] = {
    {"Data", {"*.db", "*.mb"}},        {"Data\\Log", {"*.db", "*.mb"}}, {"Data\\CallerID", {"*.txt"}},
    {"Data\\Test", {"*.txt"}},         {"Codetbl", {"*.ini"}},          {"Codetbl\\Basic", {"*.db"}},
    {"Codetbl\\Custom", {"*.db"}},     {"Doit", {"*.db"}},              {"Bitmap", {"*.*"}},
};

// Adds every file below base to out, keyed by its path relative to base, so trees under different
// roots can be compared. Directories get no entry of their own, which makes an empty one
// invisible, and a directory that can't be listed adds nothing.
void Walk(const std::string& base, const std::string& relative, std::map<std::string, FileState>& out) {
  const std::string here = relative.empty() ? base : base + "\\" + relative;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((here + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    const std::string rel = relative.empty() ? name : relative + "\\" + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Walk(base, rel, out);
    else out[rel] = StateOf(base + "\\" + rel);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
}

// ProgressText is a plain function pointer and can't carry a capturing callable, so the callable
// is kept here and HookedProgress forwards to it. There is one slot, hence one ProgressHook alive
// at a time: a second would save HookedProgress as its own predecessor.
std::function<void(const std::string&)> progressHook;
void (*progressBefore)(const char*) = nullptr;
void HookedProgress(const char* text) {
  if (progressHook) progressHook(text ? text : "");
  if (progressBefore) progressBefore(text);
}

}  // namespace

// Adds to the row of that name or appends a new one, so the table keeps the order in which
// scenarios first reported. Two tests of one suite with 3 and 4 runs give one row with 7.
void Tally(const std::string& scenario, int faults, int runs, int checked, int lost, int torn, int left) {
  std::lock_guard<std::mutex> hold(tallyLock);
  for (Row& row : tally) {
    if (row.scenario == scenario) {
      row.faults += faults;
      row.runs += runs;
      row.checked += checked;
      row.lost += lost;
      row.torn += torn;
      row.left += left;
      return;
    }
  }
  tally.push_back({scenario, faults, runs, checked, lost, torn, left});
}

void PrintTally() {
  std::lock_guard<std::mutex> hold(tallyLock);
  if (tally.empty()) return;
  // The column widths must match those of the heading below, or the table no longer lines up.
  const char* row = "%-44s %8d %8d %14d %11d %12d %11d\n";
  std::printf("\n%-44s %8s %8s %14s %11s %12s %11s\n", "scenario", "faults", "runs", "files checked", "files lost",
              "torn copies", "temps left");
  Row sum{"total"};
  for (const Row& r : tally) {
    std::printf(row, r.scenario.c_str(), r.faults, r.runs, r.checked, r.lost, r.torn, r.left);
    sum.faults += r.faults;
    sum.runs += r.runs;
    sum.checked += r.checked;
    sum.lost += r.lost;
    sum.torn += r.torn;
    sum.left += r.left;
  }
  std::printf(row, sum.scenario.c_str(), sum.faults, sum.runs, sum.checked, sum.lost, sum.torn, sum.left);
  std::printf("\n");
  std::fflush(stdout);
}

// Counts ".tvstage" directories and files ending in ".tvpart" at any depth. A staging directory is
// counted and also searched, so one holding two ".tvpart" files gives 3.
int CountLeftOvers(const std::string& dir) {
  int left = 0;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    const bool isDir = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool temporary = name.size() > 7 && name.compare(name.size() - 7, 7, ".tvpart") == 0;
    if ((isDir && name == ".tvstage") || (!isDir && temporary)) {
      std::printf("left behind: %s\\%s\n", dir.c_str(), name.c_str());
      ++left;
    }
    if (isDir) left += CountLeftOvers(dir + "\\" + name);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  return left;
}

FileState StateOf(const std::string& path) {
  FileState s;
  s.bytes = ReadFileBytes(path);
  // Time 0 marks a missing file and tells it from an existing empty one.
  s.time = FileExists(path) ? LastWriteTime(path) : 0;
  return s;
}

std::map<std::string, FileState> TreeState(const std::string& dir) {
  std::map<std::string, FileState> out;
  Walk(dir, "", out);
  return out;
}

// Lists what a run on runDate should copy, as pairs of source and copy paths. The patterns look
// only into the named directory itself, which is why subdirectories such as Data\Log have entries
// of their own. An Info file appears twice: for 2014-07-22 its copies are expected in Info and in
// Info\20140722.
std::vector<MirroredFile> MirroredFiles(const std::string& work, const SYSTEMTIME& runDate) {
  std::vector<MirroredFile> files;
  for (const Category& c : kCategories) {
    for (const char* pattern : c.patterns) {
      if (!pattern) continue;
      WIN32_FIND_DATAA entry;
      HANDLE find = FindFirstFileA((work + "\\" + c.dir + "\\" + pattern).c_str(), &entry);
      if (find == INVALID_HANDLE_VALUE) continue;
      do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || entry.cFileName[0] == '.') continue;
        const std::string rel = std::string(c.dir) + "\\" + entry.cFileName;
        files.push_back({rel, rel});
      } while (FindNextFileA(find, &entry));
      FindClose(find);
    }
  }
  char day[16];
  std::snprintf(day, sizeof day, "%04d%02d%02d", runDate.wYear, runDate.wMonth, runDate.wDay);
  auto info = [&](const char* name) {
    const std::string rel = std::string("Info\\") + name;
    // An Info file absent from the work directory is not expected at the target either.
    if (!FileExists(work + "\\" + rel)) return;
    files.push_back({rel, rel});
    files.push_back({rel, std::string("Info\\") + day + "\\" + name});
  };
  for (const char* name : FullInfoFiles) info(name);
  for (const char* name : StatusInfoFiles) info(name);
  return files;
}

ProgressHook::ProgressHook(std::function<void(const std::string&)> hook) {
  progressHook = std::move(hook);
  progressBefore = TheOutlets().ProgressText;
  TheOutlets().ProgressText = HookedProgress;
}

ProgressHook::~ProgressHook() {
  // The outlet is restored first, so it no longer points to HookedProgress when the hook is
  // cleared.
  TheOutlets().ProgressText = progressBefore;
  progressHook = nullptr;
  progressBefore = nullptr;
}

void ReliabilityTest::SetUp() {
  program = Lower(dir.path);
  SetProgramDir(program);
  work = program + "\\work";
  targets = {program + "\\backup", program + "\\second"};
  MakeDirs(work);
  PublishSettings(Settings{});
  ResetRunFlags();
  ResetStepResults();
  SetTimeZoneQuotient(0);
  PinAvailableDiskBytes(nullptr);
  SetNow(MakeTime(2014, 7, 22, 8, 15, 3));
  fileClock = kFileBase;
  scenario = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
  // A parameterized suite is named "Prefix/Suite"; dropping the prefix lets its instantiations
  // share one row.
  if (scenario.find('/') != std::string::npos) scenario = scenario.substr(scenario.find('/') + 1);
}

void ReliabilityTest::TearDown() {
  PinLocalNow(nullptr);
  PinAvailableDiskBytes(nullptr);
  ResetRunFlags();
  // Whatever the scenario did, a run that ended leaves no temporary copy or
  // staging directory behind.
  int left = CountLeftOvers(work);
  for (const std::string& target : targets) left += CountLeftOvers(target);
  // An EXPECT does not leave the function, so the tally below is still made when something was
  // left behind.
  EXPECT_EQ(left, 0) << "temporary copies or staging directories left behind";
  Tally(scenario, faults, runs, checked, lost, torn, left);
}

std::string ReliabilityTest::Ini() const { return Paths().MainIniPath; }
std::string ReliabilityTest::BackupLog() const { return ReadFileBytes(Paths().BackupLogPath); }

int ReliabilityTest::LogLines(const std::string& text) const { return CountLinesContaining(BackupLog(), text); }

int ReliabilityTest::Boxes(const std::string& text) const { return CountBoxesContaining(outlets, text); }

// The first target goes under "Backup", later ones under "Backup_1", "Backup_2" and so on. Changes
// to work or targets must therefore come before this call.
void ReliabilityTest::Configure(int lastDailyBackupNo) {
  WriteIni(Ini(), "Directory", "Dir", work.c_str());
  for (size_t i = 0; i < targets.size(); ++i) {
    const std::string key = i == 0 ? "Backup" : "Backup_" + std::to_string(i);
    WriteIni(Ini(), "Directory", key.c_str(), targets[i].c_str());
  }
  SetSystem5("FreeDiskSpaceError", "0");
  SetSystem5("LastDailyBackupNo", std::to_string(lastDailyBackupNo));
}

void ReliabilityTest::SetSystem5(const char* key, const std::string& value) {
  WriteIni(Ini(), "System5", key, value.c_str());
}

// Sets all the clocks to one moment, so that names built from the local date and stems built from
// seconds agree. The address passed on is that of the member, not of the parameter, and stays
// valid until TearDown unpins it.
void ReliabilityTest::SetNow(const SYSTEMTIME& when) {
  now = when;
  PinLocalNow(&now);
  SetClockLocalTime(now);
  SetClockTime(SecondsFromLocal(now));
}

std::string ReliabilityTest::RunStem() const { return std::to_string(SecondsFromLocal(now)); }

void ReliabilityTest::AdvanceMinutes(int minutes) {
  // Going through seconds carries into the next day: 23:50 plus 20 minutes is 00:10 tomorrow, and
  // DayDb then names another file.
  SetNow(LocalFromSeconds(SecondsFromLocal(now) + static_cast<uint32_t>(minutes) * 60u));
}

// Pads the tag with random letters up to size, so repeated writes under one tag differ. Tag "ab"
// and size 10 give "ab:" and seven letters; a size shorter than the tag and colon does not cut
// them.
std::string ReliabilityTest::Fresh(const std::string& tag, size_t size) {
  std::string bytes = tag + ":";
  bytes.reserve(size);
  while (bytes.size() < size) bytes.push_back(static_cast<char>('a' + random() % 26));
  return bytes;
}

void ReliabilityTest::Put(const std::string& relative, const std::string& bytes) {
  const std::string path = work + "\\" + relative;
  MakeDirs(path.substr(0, path.rfind('\\')));
  WriteFileBytes(path, bytes);
  // Each write gets a time 7 seconds after the previous one, whatever the real clock says. It has
  // to be set after the bytes are written, since writing moves the time itself.
  fileClock += 7 * kSecond;
  SetLastWriteTime(path, fileClock);
  Remember(bytes);
}

std::string ReliabilityTest::DayDb(const char* extension) const {
  char name[32];
  std::snprintf(name, sizeof name, "Data\\%04d%02d%02d.%s", now.wYear, now.wMonth, now.wDay, extension);
  return name;
}

std::string ReliabilityTest::MonthDb(const char* extension) const {
  char name[32];
  std::snprintf(name, sizeof name, "Data\\Log\\%04d%02d.%s", now.wYear, now.wMonth, extension);
  return name;
}

void ReliabilityTest::FillWorkDir() {
  for (const std::string& f : {DayDb("db"), DayDb("mb"), MonthDb("db"), MonthDb("mb"), std::string("Data\\alarms.db"),
                               std::string("Data\\alarms.mb"), std::string("Data\\CallerID\\c.txt"),
                               std::string("Data\\Test\\t.txt"), std::string("Codetbl\\codes.ini"),
                               std::string("Codetbl\\Basic\\b.db"), std::string("Codetbl\\Custom\\u.db"),
                               std::string("Doit\\d.db"), std::string("Bitmap\\map.bmp"),
                               std::string("Bitmap\\logo.gif")}) {
    Put(f);
  }
  for (const char* name : FullInfoFiles) Put(std::string("Info\\") + name);
  for (const char* name : StatusInfoFiles) Put(std::string("Info\\") + name);
}

void ReliabilityTest::ChangeEverything() {
  // The list is complete before the first write. Info files are in it twice, and the test on copy
  // keeps them from being rewritten a second time.
  for (const MirroredFile& f : MirroredFiles(work, now))
    if (f.copy == f.source) Put(f.source);
}

void ReliabilityTest::Backup() {
  // Called directly rather than on a new thread, so the run is over when this returns.
  BackupRunThread(nullptr);
  ++runs;
}

// Compares bytes and time with the live files as they are now, so call it before changing them or
// moving the date. A truncated copy can count twice, as lost here and as torn in ExpectNoPartials.
int ReliabilityTest::ExpectMirror(const std::string& target) {
  int missing = 0;
  const std::vector<MirroredFile> files = MirroredFiles(work, now);
  for (const MirroredFile& f : files) {
    ++checked;
    const FileState live = StateOf(work + "\\" + f.source);
    const FileState copy = StateOf(target + "\\" + f.copy);
    if (!(live == copy)) {
      ++missing;
      ADD_FAILURE() << "no true copy of " << f.source << " at " << target << "\\" << f.copy
                    << (FileExists(target + "\\" + f.copy) ? " (differs)" : " (missing)");
    }
  }
  lost += missing;
  return missing + ExpectNoPartials(target);
}

int ReliabilityTest::ExpectAllMirrored() {
  int n = 0;
  for (const std::string& t : targets) n += ExpectMirror(t);
  return n;
}

// Takes a TreeState of base from before the run. Files added since are ignored; a changed time
// alone counts as destroyed.
int ReliabilityTest::ExpectKept(const std::string& base, const std::map<std::string, FileState>& before) {
  int destroyed = 0;
  for (const auto& [rel, state] : before) {
    ++checked;
    if (!(StateOf(base + "\\" + rel) == state)) {
      ++destroyed;
      ADD_FAILURE() << "earlier good copy " << base << "\\" << rel << " was destroyed or changed";
    }
  }
  lost += destroyed;
  return destroyed;
}

// Accepts any version once written whole, even an outdated one; whether it is the current one is
// for ExpectMirror to say.
int ReliabilityTest::ExpectNoPartials(const std::string& base) {
  int partial = 0;
  for (const auto& [rel, state] : TreeState(base)) {
    const size_t slash = rel.rfind('\\');
    const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    if (name[0] == '.') continue;  // the safe copy's temporary names: nothing picks them up
    ++checked;
    // A live table's copy: the writer's versions are told by their pages.
    if (LooksStamped(state.bytes)) {
      const PageStamps stamps = ReadStamps(state.bytes);
      // Damaged stamps count as torn too, since only a whole version passes.
      if (stamps.kind == StampKind::kWhole) continue;
      ++partial;
      ADD_FAILURE() << base << "\\" << rel << " is no version written whole: " << DescribeStamps(stamps);
    } else if (!Known(state.bytes)) {
      ++partial;
      ADD_FAILURE() << base << "\\" << rel << " holds bytes that were never written whole (" << state.bytes.size()
                    << " bytes)";
    }
  }
  torn += partial;
  return partial;
}
