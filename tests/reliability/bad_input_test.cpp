// Bad input: ini values out of every range, paths longer than the platform
// allows, backup slots that spell the WorkDir, snapshot names that are not
// what the engine writes, a missing WorkDir, read-only copies in a target and
// a log file held open by another program. Each gets its rule or a clear
// message; none crashes, hangs, writes beside the WorkDir and the targets or
// loses a file.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "backup/copy.h"
#include "core/settings.h"
#include "platform/disk_space.h"
#include "restore/catalogue.h"
#include "restore/restore_run.h"
#include "tests/harness/harness.h"
#include "tests/reliability/reliability_fixture.h"

namespace {

int CountNames(const std::string& dir, const char* pattern) { return static_cast<int>(ListNames(dir, pattern).size()); }

// ---- ini values ----

struct IniValues : ReliabilityTest, ::testing::WithParamInterface<const char*> {};

TEST_P(IniValues, EveryLimitTakesAnyValueWithoutLosingAFile) {
  const std::string value = std::string(GetParam()) == "long" ? std::string(300, '9') : GetParam();
  Configure();
  for (const char* key : {"LastDailyBackupNo", "FreeDiskSpaceErrorMB", "AlwaysBackupInfoAll", "AutoBackupTimeMin",
                          "LastBackupTime"}) {
    SetSystem5(key, value);
  }
  SetSystem5("FreeDiskSpaceError", "1");
  // A volume with 100 MB free: the limit decides for real.
  const uint64_t hundredMb = 100ULL << 20;
  PinAvailableDiskBytes(&hundredMb);
  FillWorkDir();
  ++faults;

  int snapshots = 0;
  for (int run = 0; run < 4; ++run) {
    const auto before = TreeState(targets[0]);
    ChangeEverything();
    AdvanceMinutes(5);
    Backup();
    const int limit = CurrentSettings()->LastDailyBackupNo;
    const bool warned = Boxes("Not Enough Free Disk") > 0;
    if (warned) {
      // Too little room by this limit: the targets are left as they were.
      EXPECT_EQ(ExpectKept(targets[0], before), 0);
    } else {
      EXPECT_EQ(ExpectAllMirrored(), 0);
      // One snapshot per run; beyond the limit the oldest goes, but never
      // the one the run has just taken (so a limit of 0 or less keeps one).
      snapshots = std::min(snapshots + 1, std::max(limit, 1));
      EXPECT_EQ(CountNames(targets[0] + "\\Data\\LAST", "*.db"), snapshots) << "limit " << limit;
    }
  }
  // The warning comes once per target, however often the test fails.
  EXPECT_LE(Boxes("Not Enough Free Disk"), 2);
  EXPECT_EQ(LogLines("(ERROR)"), 0);
}

INSTANTIATE_TEST_SUITE_P(Values, IniValues,
                         ::testing::Values("-1", "-2147483648", "0", "1", "2147483647", "4294967296",
                                           "99999999999999999999", "abc", "", "12abc", "long"),
                         [](const auto& info) {
                           const std::string v = info.param;
                           if (v.empty()) return std::string("Empty");
                           std::string out = "V";
                           for (char c : v) out += std::isalnum(static_cast<unsigned char>(c)) ? c : 'm';
                           if (out.size() > 25) out.resize(25);
                           return out;
                         });

// ---- paths longer than 259 characters ----

struct LongPaths : ReliabilityTest {};

TEST_F(LongPaths, ATargetPathBeyondTheLimitIsAFailureNeverAShorterDirectory) {
  const std::string longTarget = program + "\\long\\" + std::string(300 - program.size(), 'x');
  const std::string cut = longTarget.substr(0, 259);
  targets.push_back(longTarget);
  Configure();
  FillWorkDir();
  ++faults;
  Backup();
  AdvanceMinutes(5);
  Backup();
  // Nothing was written under the path the value would be cut to; the
  // target fails its tree once, with the platform's reason.
  EXPECT_FALSE(DirExists(cut)) << "a backup was made into the cut-short path";
  EXPECT_EQ(CountNames(program + "\\long", "*"), 0);
  EXPECT_EQ(Boxes("Backup - Create Directory (206)"), 1);
  EXPECT_EQ(LogLines("[2] Backup - Create Directory (ERROR)"), 1);
  targets.pop_back();
  EXPECT_EQ(ExpectAllMirrored(), 0);
}

TEST_F(LongPaths, AWorkDirBeyondTheLimitIsNeverReadOrWrittenCutShort) {
  // A directory stands where the cut-short WorkDir would point.
  const std::string longWork = program + "\\w\\" + std::string(300 - program.size(), 'w');
  const std::string cut = longWork.substr(0, 259);
  MakeDirs(cut + "\\Data");
  WriteFileBytes(cut + "\\Data\\decoy.db", "not the suite's data");
  WriteFileBytes(cut + "\\Data\\decoy.mb", "not the suite's data");
  const auto decoy = TreeState(cut);
  Configure();
  WriteIni(Ini(), "Directory", "Dir", longWork.c_str());
  ++faults;
  Backup();
  // The decoy was neither backed up nor touched.
  EXPECT_FALSE(FileExists(targets[0] + "\\Data\\decoy.db"));
  EXPECT_EQ(TreeState(cut), decoy);
  RestoreRequest r;
  r.kind = kRestoreDaily;
  std::snprintf(r.stem, sizeof r.stem, "%s", "1405948800");
  DataRestoreWorker(new RestoreRequest(r));
  EXPECT_EQ(TreeState(cut), decoy);
  EXPECT_FALSE(DirExists(cut + "\\Error"));
}

// ---- backup slots that spell the WorkDir ----

struct WorkDirSpelling : ReliabilityTest, ::testing::WithParamInterface<int> {};

TEST_P(WorkDirSpelling, ASlotNamingTheWorkDirNeverChangesOrLosesALiveFile) {
  const std::string upper = [&] {
    std::string s = work;
    CharUpperBuffA(s.data(), static_cast<DWORD>(s.size()));
    return s;
  }();
  std::string slashes = work;
  for (char& c : slashes) c = c == '\\' ? '/' : c;
  char shortName[MAX_PATH] = {};
  GetShortPathNameA(work.c_str(), shortName, sizeof shortName);
  const std::string spellings[] = {work,           upper,         work + "\\",         work + "\\\\",
                                   work + "\\.",   work + "\\..\\work", slashes,          shortName};
  const std::string spelling = spellings[GetParam()];
  // Slot 0 and slot 3 both take the spelling; slot 1 is a real target.
  targets = {spelling, program + "\\second"};
  Configure();
  WriteIni(Ini(), "Directory", "Backup_3", spelling.c_str());
  FillWorkDir();
  ++faults;
  for (int run = 0; run < 3; ++run) {
    std::map<std::string, FileState> live;
    for (const MirroredFile& f : MirroredFiles(work, now))
      if (f.copy == f.source) live[f.source] = StateOf(work + "\\" + f.source);
    AdvanceMinutes(5);
    Backup();
    EXPECT_EQ(ExpectKept(work, live), 0);
    EXPECT_EQ(ExpectMirror(program + "\\second"), 0);
    ChangeEverything();
  }
  // Every file below the WorkDir is still a version that was written whole.
  EXPECT_EQ(ExpectNoPartials(work), 0);
}

INSTANTIATE_TEST_SUITE_P(Spellings, WorkDirSpelling, ::testing::Range(0, 8));

// ---- snapshot names that are not the engine's ----

struct OddSnapshotNames : ReliabilityTest {};

TEST_F(OddSnapshotNames, ListingPruningAndRestoringThemLoseNothing) {
  Configure(3);
  FillWorkDir();
  Backup();
  const char* odd[] = {"123", "1405 00000", "99999999999", "4294967296", "2100000000", "abc", "notes",
                       "1405948800x", "14059488001405948800123"};
  for (const char* sub : {"\\Data\\LAST\\", "\\Data\\Log\\LAST\\"}) {
    for (const char* stem : odd) {
      for (const char* ext : {".db", ".mb"}) {
        const std::string bytes = std::string("odd ") + stem + ext;
        Remember(bytes);
        WriteFileBytes(targets[0] + sub + stem + ext, bytes);
      }
    }
  }
  for (const char* stem : odd) {
    MakeDirs(targets[0] + "\\Info\\LAST\\" + stem);
    Remember("odd info");
    WriteFileBytes(targets[0] + "\\Info\\LAST\\" + stem + "\\status.db", "odd info");
  }
  faults += 9;

  for (int run = 0; run < 6; ++run) {
    Put(DayDb());
    Put(MonthDb());
    Put("Info\\status.db");
    AdvanceMinutes(5);
    Backup();
  }
  // The newest snapshot always stays, and names that are no stem at all
  // (no "." within the first 20 characters) are never pruned.
  const std::string newest = RunStem();
  EXPECT_TRUE(FileExists(targets[0] + "\\Data\\LAST\\" + newest + ".db"));
  EXPECT_TRUE(FileExists(targets[0] + "\\Data\\LAST\\14059488001405948800123.db"));
  EXPECT_TRUE(FileExists(targets[0] + "\\Data\\LAST\\notes.db"));
  EXPECT_TRUE(FileExists(targets[0] + "\\Data\\LAST\\abc.db"));
  EXPECT_EQ(ExpectAllMirrored(), 0);

  // Every entry the archive would list restores completely or not at all.
  outlets.answer = IDYES;
  for (int list : {kDailyList, kLogList, kInfoList}) {
    for (const std::string& entry : ListSnapshots(targets[0], list, 60)) {
      const std::string stem = entry.substr(0, 10);
      const std::string liveName = list == kInfoList ? std::string("Info\\status.db") : list == kDailyList ? DayDb() : MonthDb();
      const FileState before = StateOf(work + "\\" + liveName);
      RestoreRequest r;
      r.kind = list == kDailyList ? kRestoreDaily : list == kLogList ? kRestoreLog : kRestoreInfo;
      std::snprintf(r.stem, sizeof r.stem, "%s", stem.c_str());
      AdvanceMinutes(1);
      const size_t lineCount = outlets.lines.size();
      if (r.kind == kRestoreInfo) InfoRestoreWorker(new RestoreRequest(r));
      else DataRestoreWorker(new RestoreRequest(r));
      ASSERT_GT(outlets.lines.size(), lineCount) << entry;
      ++checked;
      // Whatever the outcome, the live file's earlier state is in an error
      // directory or still in place.
      bool kept = StateOf(work + "\\" + liveName) == before;
      for (const auto& [rel, state] : TreeState(work + "\\Error")) kept = kept || state == before;
      EXPECT_TRUE(kept) << "restoring " << entry << " lost " << liveName;
      lost += kept ? 0 : 1;
    }
  }
  EXPECT_EQ(ExpectNoPartials(work), 0);
}

// ---- a missing or unconfigured WorkDir ----

struct MissingWorkDir : ReliabilityTest {};

TEST_F(MissingWorkDir, ReportsEachStepOnceAndCreatesNothingThere) {
  const std::string missing = program + "\\gone";
  Configure();
  WriteIni(Ini(), "Directory", "Dir", missing.c_str());
  ++faults;
  Backup();
  const size_t boxes = outlets.boxes.size();
  const int errors = LogLines("(ERROR)");
  EXPECT_GT(boxes, 0u);
  EXPECT_GT(errors, 0);
  for (const RecordedBox& b : outlets.boxes) EXPECT_NE(Lower(b.text).find(missing), std::string::npos) << b.text;
  AdvanceMinutes(5);
  Backup();
  // While it stays missing the category steps keep silent; only the account
  // files, whose failures never change the step's result, are reported at
  // every test of each file.
  for (size_t i = boxes; i < outlets.boxes.size(); ++i) {
    EXPECT_NE(outlets.boxes[i].caption.find("Backup - Open (Create) File"), std::string::npos)
        << outlets.boxes[i].caption;
    EXPECT_NE(Lower(outlets.boxes[i].text).find(Lower(missing + "\\info\\")), std::string::npos);
  }
  EXPECT_EQ(LogLines("(ERROR)"), errors);
  EXPECT_FALSE(DirExists(missing));
  RestoreRequest r;
  r.kind = kRestoreInfo;
  std::snprintf(r.stem, sizeof r.stem, "%s", "1405948800");
  InfoRestoreWorker(new RestoreRequest(r));
  EXPECT_EQ(outlets.lines.back().text, ">> Restore INFO Database Incomplete");
  EXPECT_FALSE(DirExists(missing));
  for (const std::string& t : targets) EXPECT_EQ(ExpectNoPartials(t), 0);
}

TEST_F(MissingWorkDir, WithoutADirKeyEveryRunWarnsAndWritesNothing) {
  WriteIni(Ini(), "System5", "FreeDiskSpaceError", "0");
  ++faults;
  const auto before = TreeState(program);
  for (int run = 0; run < 2; ++run) {
    AdvanceMinutes(5);
    Backup();
  }
  EXPECT_EQ(Boxes("VUDURODA.V1 working directory is not exist! TvNet.exe"), 2);
  // Only the ini (the default slot is not stored without a WorkDir) and
  // nothing else changed in the installation.
  const auto after = TreeState(program);
  checked += static_cast<int>(before.size());
  EXPECT_EQ(after, before);
}

// ---- read-only copies in a target ----

struct ReadOnlyCopies : ReliabilityTest {};

TEST_F(ReadOnlyCopies, FailOnceKeepTheCopyAndAreCaughtUpWhenWritable) {
  Configure(1);
  FillWorkDir();
  Backup();
  ChangeEverything();
  const std::string locked[] = {targets[0] + "\\Codetbl\\codes.ini", targets[0] + "\\Data\\alarms.db"};
  std::map<std::string, FileState> before;
  for (const std::string& f : locked) {
    before[f.substr(program.size() + 1)] = StateOf(f);
    ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  faults += 2;
  for (int run = 0; run < 3; ++run) {
    AdvanceMinutes(5);
    Backup();
  }
  EXPECT_EQ(LogLines("[0] Backup - CODETBL (ERROR)"), 1);
  EXPECT_EQ(LogLines("[0] Backup - DATA (ERROR)"), 1);
  EXPECT_EQ(Boxes("codes.ini"), 1);
  EXPECT_EQ(Boxes("alarms.db"), 1);
  EXPECT_EQ(ExpectKept(program, before), 0);
  EXPECT_EQ(ExpectMirror(targets[1]), 0);
  for (const std::string& f : locked) SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
  AdvanceMinutes(5);
  Backup();
  EXPECT_EQ(LogLines("[0] Backup - CODETBL (OK)"), 1);
  EXPECT_EQ(LogLines("[0] Backup - DATA (OK)"), 1);
  EXPECT_EQ(ExpectAllMirrored(), 0);
}

TEST_F(ReadOnlyCopies, AReadOnlySnapshotIsReportedAndKeptByPruning) {
  Configure(1);
  FillWorkDir();
  Backup();
  const std::string oldest = targets[0] + "\\Data\\LAST\\" + RunStem() + ".db";
  ASSERT_TRUE(FileExists(oldest));
  const FileState kept = StateOf(oldest);
  SetFileAttributesA(oldest.c_str(), FILE_ATTRIBUTE_READONLY);
  ++faults;
  Put(DayDb());
  Put(DayDb("mb"));
  AdvanceMinutes(5);
  Backup();
  EXPECT_EQ(Boxes("Delete File"), 1);
  EXPECT_EQ(StateOf(oldest), kept);
  SetFileAttributesA(oldest.c_str(), FILE_ATTRIBUTE_NORMAL);
  AdvanceMinutes(5);
  Backup();
  EXPECT_FALSE(FileExists(oldest));
  EXPECT_EQ(CountNames(targets[0] + "\\Data\\LAST", "*.db"), 1);
  EXPECT_EQ(ExpectAllMirrored(), 0);
}

// ---- a log file held open for writing ----

struct HeldLog : ReliabilityTest {};

TEST_F(HeldLog, EntriesAreDroppedTheRunGoesOnAndLoggingResumes) {
  Configure();
  FillWorkDir();
  Backup();
  WriteFileBytes(Paths().BackupLogPath, "");
  Process holder = HoldFile(Paths().BackupLogPath);
  ASSERT_NE(holder.handle, nullptr);
  ++faults;
  // A step that fails while the log is held.
  DeleteFileA((work + "\\Codetbl\\codes.ini").c_str());
  ChangeEverything();
  AdvanceMinutes(5);
  Backup();
  EXPECT_EQ(Boxes("Find First File"), 2);  // the operator still sees it, once per target
  EXPECT_EQ(ExpectAllMirrored(), 0);
  TerminateProcess(holder.handle, 0);
  WaitForSingleObject(holder.handle, 30000);
  CloseHandle(holder.handle);
  EXPECT_EQ(BackupLog(), "");  // dropped, not half written
  Put("Codetbl\\codes.ini");
  AdvanceMinutes(5);
  Backup();
  EXPECT_EQ(LogLines("[0] Backup - CODETBL (OK)"), 1);
  EXPECT_EQ(ExpectAllMirrored(), 0);
}

}  // namespace
