// Pruning of LAST snapshots and dated account copies, and the first-start
// cleanup, on real directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backup/copy.h"
#include "backup/retention.h"
#include "core/settings.h"
#include "platform/paths.h"
#include "platform/run_flags.h"
#include "tests/support/test_support.h"

namespace {

// The stem of the run that prunes; none of the cases' snapshots carries it
// unless a case says so.
constexpr unsigned kRunStem = 1234567890;

// Each test builds LAST or dated directories under a temporary target, sets the limit, calls the
// pruning or cleanup code and compares the names left on disk with those expected. The settings
// member is the working copy, and run carries what PublishSettings returned, so a test that edits
// settings publishes again before it prunes. Message boxes go to the recorder, which lets a test
// tell a silent skip from a reported failure.
struct RetentionTest : ::testing::Test {
  TempDir dir;
  OutletRecorder outlets;
  std::string root;
  Settings settings;
  BackupRun run;  // what the pruning under test works on

  void SetUp() override {
    ResetRunFlags();
    SetProgramDir(dir.path);
    root = dir / "set0";
    settings.WorkDir = dir / "work";
    settings.BackupTarget[0] = root;
    run.settings = PublishSettings(settings);
    run.context.CurrentTarget = 0;
    run.context.RunDate = MakeTime(2014, 7, 22, 8, 0, 0);
    run.context.RunTime = kRunStem;
    for (const char* sub : {"Data\\LAST", "Data\\Log\\LAST", "Info\\LAST"}) MakeDirs(root + "\\" + sub);
  }
  // Publishes default settings so that the temporary paths of this test do not stay in force for
  // the next one.
  void TearDown() override { PublishSettings(Settings{}); }

  void Limit(int n) {
    settings.LastDailyBackupNo = n;
    run.settings = PublishSettings(settings);
  }
  // The kind follows SnapshotKind as the tests use it: 0 goes with kEventSnapshots and 1 with
  // kLogSnapshots.
  std::string Last(int kind) const { return root + (kind == 0 ? "\\Data\\LAST" : "\\Data\\Log\\LAST"); }
  std::string InfoLast() const { return root + "\\Info\\LAST"; }
  static void AddPair(const std::string& d, const std::string& stem, bool withMb = true) {
    WriteFileBytes(d + "\\" + stem + ".db", stem);
    if (withMb) WriteFileBytes(d + "\\" + stem + ".mb", stem);
  }
  // count snapshots with stems spread out of order, so the search order is
  // not the age order; returns the stems, sorted.
  static std::vector<std::string> AddPairs(const std::string& d, int count) {
    std::vector<std::string> stems;
    for (int i = 0; i < count; ++i) {
      // Stems lie one hour apart, in a scrambled order: with 61 snapshots, i = 0, 1, 2 gives the
      // offsets 0, 37 and 13 hours. The stems are distinct as long as count is not a multiple of
      // 37, and the oldest is 1406016000 for any count above zero.
      const unsigned stem = 1406016000u + 3600u * static_cast<unsigned>((i * 37) % count);
      stems.push_back(std::to_string(stem));
      AddPair(d, stems.back());
    }
    // Text order is age order here because these stems all have ten digits. The tests rely on it
    // when they take the first element as the oldest.
    std::sort(stems.begin(), stems.end());
    return stems;
  }
  static void AddInfoSnapshot(const std::string& d, const std::string& stem) {
    MakeDirs(d + "\\" + stem);
    WriteFileBytes(d + "\\" + stem + "\\status.db", stem);
    WriteFileBytes(d + "\\" + stem + "\\status.px", stem);
  }
  // Cuts each name at its first dot. The results are compared with sorted lists, so the order in
  // which ListNames returns the names matters.
  static std::vector<std::string> StemsOf(const std::string& d, const char* pattern) {
    std::vector<std::string> stems;
    for (const std::string& name : ListNames(d, pattern)) stems.push_back(name.substr(0, name.find('.')));
    return stems;
  }
};

TEST_F(RetentionTest, OldestSnapshotGoesOnlyWhenThereAreMoreThanAllowed) {
  struct Case {
    int snapshots;
    int limit;
    bool prunes;
  };
  // Pruning starts when the count is above the limit, not at it, and takes one snapshot at most:
  // two snapshots with limit -1 still leave one. An empty directory is no error.
  const Case cases[] = {
      {61, 60, true}, {60, 60, false}, {1, 0, true}, {0, 0, false}, {2, -1, true}, {3, 5, false},
  };
  for (int kind = 0; kind < 2; ++kind) {
    for (const Case& c : cases) {
      SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(c.snapshots) + " with limit " +
                   std::to_string(c.limit));
      RemoveTree(Last(kind));
      MakeDirs(Last(kind));
      std::vector<std::string> stems = AddPairs(Last(kind), c.snapshots);
      Limit(c.limit);
      PruneLastSnapshots(run, static_cast<SnapshotKind>(kind));
      if (c.prunes) stems.erase(stems.begin());
      EXPECT_EQ(StemsOf(Last(kind), "*.db"), stems);
      EXPECT_EQ(StemsOf(Last(kind), "*.mb"), stems);
    }
  }
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_F(RetentionTest, ExcessShrinksByOneSnapshotPerRun) {
  Limit(60);
  std::vector<std::string> stems = AddPairs(Last(0), 65);
  for (unsigned added_run = 0; added_run < 3; ++added_run) {
    const std::string added = std::to_string(1500000000u + added_run);
    AddPair(Last(0), added);
    PruneLastSnapshots(run, kEventSnapshots);
    stems.push_back(added);
    // One snapshot comes and one goes, so the total stays at 65 through these three runs, although
    // the limit is 60. The added stems start at 1500000000 and sort last, which keeps the list in
    // age order.
    stems.erase(stems.begin());
    EXPECT_EQ(StemsOf(Last(0), "*.db"), stems);
  }
  PruneLastSnapshots(run, kEventSnapshots);  // a run that added nothing
  stems.erase(stems.begin());
  // Without a new snapshot the same single removal brings 65 down to 64, still four above the
  // limit.
  EXPECT_EQ(StemsOf(Last(0), "*.db").size(), 64u);
  EXPECT_EQ(StemsOf(Last(0), "*.db"), stems);
}

TEST_F(RetentionTest, StrayNamesAreCountedButNeverDeleted) {
  Limit(60);
  std::vector<std::string> stems = AddPairs(Last(0), 60);
  // The 60 real snapshots alone would be at the limit. The two stray .db names raise the count to
  // 62, and that is what triggers a removal.
  WriteFileBytes(Last(0) + "\\notes.db", "notes");
  WriteFileBytes(Last(0) + "\\abcdefghijklmnopqrstuvwxyz.db", "no stem within 20 characters");
  WriteFileBytes(Last(0) + "\\1300000000.mb", "a stray .mb without its .db");
  PruneLastSnapshots(run, kEventSnapshots);
  stems.erase(stems.begin());
  std::vector<std::string> remaining = StemsOf(Last(0), "*.db");
  // 59 snapshots and the two strays. The removed one is the oldest real stem, 1406016000, although
  // the lone .mb carries a lower number.
  EXPECT_EQ(remaining.size(), 61u);
  EXPECT_TRUE(FileExists(Last(0) + "\\notes.db"));
  EXPECT_TRUE(FileExists(Last(0) + "\\abcdefghijklmnopqrstuvwxyz.db"));
  EXPECT_TRUE(FileExists(Last(0) + "\\1300000000.mb"));
  EXPECT_EQ(std::count(remaining.begin(), remaining.end(), stems.front()), 1);
  EXPECT_FALSE(FileExists(Last(0) + "\\1406016000.db"));
}

TEST_F(RetentionTest, ADirectoryNamedLikeASnapshotIsNeitherCountedNorChosen) {
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind);
    Limit(2);
    std::vector<std::string> stems = AddPairs(Last(kind), 3);
    MakeDirs(Last(kind) + "\\1400000000.db");  // older than every snapshot
    PruneLastSnapshots(run, static_cast<SnapshotKind>(kind));
    stems.erase(stems.begin());
    // Compared through the .mb files, because a listing of *.db would include the directory as
    // well.
    EXPECT_EQ(StemsOf(Last(kind), "*.mb"), stems);
    EXPECT_TRUE(DirExists(Last(kind) + "\\1400000000.db"));
    // Now at the limit: the directory does not count as a third snapshot.
    PruneLastSnapshots(run, static_cast<SnapshotKind>(kind));
    EXPECT_EQ(StemsOf(Last(kind), "*.mb"), stems);
  }
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_F(RetentionTest, TheRunsOwnSnapshotIsNeverChosen) {
  // The clock was set back: the run's snapshot has the lowest stem of all.
  const std::string own = std::to_string(kRunStem);
  Limit(2);
  std::vector<std::string> stems = AddPairs(Last(0), 2);
  // With the run's own stem 1234567890 there are three snapshots for a limit of two. The lowest
  // stem is passed over and the next one, stems[0], goes instead.
  AddPair(Last(0), own);
  AddInfoSnapshot(InfoLast(), own);
  for (const std::string& stem : stems) AddInfoSnapshot(InfoLast(), stem);
  PruneLastSnapshots(run, kEventSnapshots);
  PruneInfoBackups(run);
  EXPECT_EQ(StemsOf(Last(0), "*.db"), (std::vector<std::string>{own, stems[1]}));
  EXPECT_EQ(StemsOf(Last(0), "*.mb"), (std::vector<std::string>{own, stems[1]}));
  EXPECT_EQ(ListNames(InfoLast()), (std::vector<std::string>{own, stems[1]}));

  // Nothing else to choose: nothing is deleted.
  Limit(0);
  RemoveTree(Last(0));
  MakeDirs(Last(0));
  AddPair(Last(0), own);
  // One snapshot is above the limit of zero, but it is the run's own, so the excess stays.
  PruneLastSnapshots(run, kEventSnapshots);
  EXPECT_EQ(StemsOf(Last(0), "*.db"), std::vector<std::string>{own});
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_F(RetentionTest, OldestWithoutMbLosesItsDbSilently) {
  Limit(1);
  AddPair(Last(1), "1406016000", false);
  AddPair(Last(1), "1406019600");
  // The missing .mb must not count as a failed deletion: the .db goes and no box appears.
  PruneLastSnapshots(run, kLogSnapshots);
  EXPECT_EQ(ListNames(Last(1)), (std::vector<std::string>{"1406019600.db", "1406019600.mb"}));
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_F(RetentionTest, LockedSnapshotIsReportedAndChosenAgainNextRun) {
  Limit(1);
  AddPair(Last(0), "1406016000");
  AddPair(Last(0), "1406019600");
  const std::string locked = Last(0) + "\\1406016000.db";
  // Share mode 0 refuses every other open, so deleting the file fails with a sharing violation,
  // the 32 in the caption.
  HANDLE hold = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  PruneLastSnapshots(run, kEventSnapshots);
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Delete File (32)");
  EXPECT_NE(outlets.boxes[0].text.find(locked), std::string::npos);
  EXPECT_TRUE(FileExists(locked));
  // The .mb is deleted even though its .db could not be. The .db left behind still counts as a
  // snapshot and is still the oldest, so the next run picks it again.
  EXPECT_FALSE(FileExists(Last(0) + "\\1406016000.mb"));
  EXPECT_TRUE(FileExists(Last(0) + "\\1406019600.db"));
  CloseHandle(hold);

  PruneLastSnapshots(run, kEventSnapshots);
  EXPECT_FALSE(FileExists(locked));
  EXPECT_TRUE(FileExists(Last(0) + "\\1406019600.db"));
  // The second attempt finds no .mb any more, and that adds no box.
  EXPECT_EQ(outlets.boxes.size(), 1u);
}

// Stems reach 2000000000 in May 2033; from then on the oldest snapshot must
// still be the one removed.
TEST_F(RetentionTest, OldestIsFoundOnBothSidesOf2000000000) {
  struct Case {
    std::vector<std::string> stems;
    int limit;
    const char* removed;
  };
  // The rows cover stems on both sides of 2000000000, one exactly on it, and values up to the
  // largest unsigned 32-bit number. "notes" counts towards the limit but is not chosen. In the
  // last row 1000 is the older one as text too, since its second character 0 sorts before the 4 of
  // 1405948800.
  const Case cases[] = {
      {{"2000000500", "1999999000", "2000000100", "1999999500"}, 3, "1999999000"},
      {{"2000000500", "2000000000", "2000000100"}, 2, "2000000000"},
      {{"3000000000", "2000000500", "2100000000"}, 2, "2000000500"},
      {{"4294967295", "4000000000"}, 1, "4000000000"},
      {{"notes", "2000000100", "2000000200"}, 2, "2000000100"},
      // Names below the sentinel keep the text rule: a short stem is older.
      {{"1405948800", "1000"}, 1, "1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    RemoveTree(Last(0));
    MakeDirs(Last(0));
    for (const std::string& stem : c.stems) AddPair(Last(0), stem);
    Limit(c.limit);
    PruneLastSnapshots(run, kEventSnapshots);
    std::vector<std::string> expected = c.stems;
    // The removed stem has to be one of the row's stems: if find returned end(), erase would be
    // undefined.
    expected.erase(std::find(expected.begin(), expected.end(), c.removed));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(StemsOf(Last(0), "*.db"), expected);
    EXPECT_EQ(StemsOf(Last(0), "*.mb"), expected);
  }
}

TEST_F(RetentionTest, InfoSnapshotsAreCountedAndPrunedAcross2000000000) {
  struct Case {
    std::vector<std::string> dirs;
    int limit;
    const char* removed;  // nullptr: nothing
  };
  // Unlike stray .db files, directories whose names are not stems do not count: two stems plus x1
  // are within a limit of two. Once a third stem is there, the lowest number goes, also when the
  // others lie beyond 2000000000.
  const Case cases[] = {
      {{"1406016000", "1406019600", "x1"}, 2, nullptr},
      {{"1406016000", "1406019600", "1406023200", "x1"}, 2, "1406016000"},
      {{"2000000100", "1999999999", "2000000200"}, 2, "1999999999"},
      {{"2000000300", "2000000100", "2000000200"}, 2, "2000000100"},
      {{"2000000100", "2000000200", "20000001000"}, 2, nullptr},  // eleven digits: not a stem
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed ? c.removed : "nothing");
    RemoveTree(InfoLast());
    MakeDirs(InfoLast());
    for (const std::string& d : c.dirs) AddInfoSnapshot(InfoLast(), d);
    Limit(c.limit);
    PruneInfoBackups(run);
    std::vector<std::string> expected = c.dirs;
    if (c.removed) expected.erase(std::find(expected.begin(), expected.end(), c.removed));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListNames(InfoLast()), expected);
  }
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_F(RetentionTest, InfoLateFileIsNotCountedAsASnapshot) {
  Limit(2);
  AddInfoSnapshot(InfoLast(), "2000000100");
  AddInfoSnapshot(InfoLast(), "2000000200");
  // Its name is a valid stem lower than both directories. If it counted, there would be three for
  // a limit of two and something would have to go.
  WriteFileBytes(InfoLast() + "\\2000000050", "a file, not a snapshot directory");
  PruneInfoBackups(run);
  EXPECT_TRUE(DirExists(InfoLast() + "\\2000000100"));
  EXPECT_TRUE(FileExists(InfoLast() + "\\2000000050"));
}

TEST_F(RetentionTest, InfoSnapshotWithASubDirectoryLosesItsFilesAndStaysOldest) {
  Limit(1);
  AddInfoSnapshot(InfoLast(), "1406016000");
  AddInfoSnapshot(InfoLast(), "1406019600");
  AddInfoSnapshot(InfoLast(), "1406023200");
  const std::string oldest = InfoLast() + "\\1406016000";
  // Only the files directly inside a snapshot are deleted. The subdirectory stays with its
  // contents, and Windows does not remove a directory that is not empty.
  MakeDirs(oldest + "\\inner");
  WriteFileBytes(oldest + "\\inner\\deep.db", "deep");
  PruneInfoBackups(run);
  EXPECT_TRUE(DirExists(oldest));
  EXPECT_EQ(ListNames(oldest), std::vector<std::string>{"inner"});
  EXPECT_TRUE(FileExists(oldest + "\\inner\\deep.db"));
  // The emptied directory keeps its name and so remains the oldest. While it stands, no younger
  // snapshot is removed, and all three stay despite the limit of one.
  PruneInfoBackups(run);  // the same directory is tried again; no other goes
  EXPECT_EQ(ListNames(InfoLast()), (std::vector<std::string>{"1406016000", "1406019600", "1406023200"}));
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_F(RetentionTest, DatedInfoDirectoriesOfTheMonthThreeMonthsBackAreRemoved) {
  struct Case {
    SYSTEMTIME run;
    const char* expired;  // YYYYMM
    const char* kept[2];  // the month after it, and the month before it
  };
  // The expired month is the run's month minus three, borrowing a year when needed: February 2014
  // gives 2 + 12 - 3 = 11, so 201311. Only that month goes. Older months are kept as well, which
  // the second kept value checks with the month four back.
  const Case cases[] = {
      {MakeTime(2014, 7, 22), "201404", {"201405", "201403"}},
      {MakeTime(2014, 2, 10), "201311", {"201312", "201310"}},
      {MakeTime(2014, 1, 5), "201310", {"201311", "201309"}},
      {MakeTime(2014, 4, 1), "201401", {"201402", "201312"}},
      {MakeTime(2014, 12, 31), "201409", {"201410", "201408"}},
  };
  Limit(60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expired);
    // This also removes Info\LAST, so the pruning has to cope with its absence and must not create
    // it again.
    RemoveTree(root + "\\Info");
    // Some of these dates do not exist, such as 20140431. They are removed too, so the month in
    // the name decides, not a valid date.
    for (const char* day : {"01", "15", "30", "31"}) {
      MakeDirs(root + "\\Info\\" + c.expired + day);
      WriteFileBytes(root + "\\Info\\" + c.expired + day + "\\account.db", "a");
      for (const char* month : c.kept) MakeDirs(root + "\\Info\\" + month + day);
    }
    run.context.RunDate = c.run;
    PruneInfoBackups(run);
    std::vector<std::string> expected;
    for (const char* month : c.kept)
      for (const char* day : {"01", "15", "30", "31"}) expected.push_back(std::string(month) + day);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListNames(root + "\\Info"), expected);
  }
}

TEST_F(RetentionTest, EmptyAndRemoveDirectoryLeavesWhatCannotBeDeleted) {
  const std::string plain = dir / "plain";
  MakeDirs(plain);
  WriteFileBytes(plain + "\\a.db", "a");
  WriteFileBytes(plain + "\\b.txt", "b");
  EmptyAndRemoveDirectory(plain.c_str());
  EXPECT_FALSE(DirExists(plain));

  const std::string guarded = dir / "guarded";
  MakeDirs(guarded);
  WriteFileBytes(guarded + "\\keep.db", "read-only");
  WriteFileBytes(guarded + "\\gone.db", "x");
  // A read-only file cannot be deleted, so the directory around it cannot be removed either. The
  // other file must go all the same, whichever comes first in the search.
  SetFileAttributesA((guarded + "\\keep.db").c_str(), FILE_ATTRIBUTE_READONLY);
  EmptyAndRemoveDirectory(guarded.c_str());
  EXPECT_EQ(ListNames(guarded), std::vector<std::string>{"keep.db"});

  // A missing directory is accepted quietly: no box, and no log file is created.
  EmptyAndRemoveDirectory((dir / "absent").c_str());
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_FALSE(FileExists(Paths().BackupLogPath));
}

TEST_F(RetentionTest, FirstStartCleanupRemovesOnlyDataZeroOneToTwentyThree) {
  const std::string data = root + "\\Data";
  // Makes 00 to 24, one more at each end than the range 01 to 23 that the cleanup removes.
  for (int n = 0; n <= 24; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "%02d", n);
    MakeDirs(data + "\\" + name);
    WriteFileBytes(data + "\\" + name + "\\1999.db", "old");
  }
  WriteFileBytes(data + "\\LAST\\1406016000.db", "snapshot");
  // The cleanup works on slot 0 whatever target the run handled last.
  settings.BackupTarget[3] = dir / "set3";
  run.settings = PublishSettings(settings);
  run.context.CurrentTarget = 3;
  RunFirstStartCleanup(run);
  EXPECT_EQ(ListNames(data), (std::vector<std::string>{"00", "24", "LAST", "Log"}));
  EXPECT_TRUE(FileExists(data + "\\00\\1999.db"));
  EXPECT_TRUE(FileExists(data + "\\24\\1999.db"));
  EXPECT_TRUE(FileExists(data + "\\LAST\\1406016000.db"));
}

// Without slot 0 the numbered directories are looked for nowhere: not at the
// root of the current drive, not in the current directory.
TEST_F(RetentionTest, FirstStartCleanupWithoutSlotZeroTouchesNothing) {
  char current[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryA(sizeof current, current), 0u);
  // An empty target followed by \Data would name a directory at the root of the current drive. The
  // first two characters of the temporary path are its drive, which becomes the current one below.
  const std::string driveData = dir.path.substr(0, 2) + "\\Data";
  if (DirExists(driveData)) GTEST_SKIP() << driveData << " exists already; not touching it";
  MakeDirs(driveData + "\\07");
  WriteFileBytes(driveData + "\\07\\x.db", "outside every target");
  MakeDirs(dir / "Data\\07");
  WriteFileBytes(dir / "Data\\07\\x.db", "outside every target");
  // Makes a relative Data\07 resolve to the directory just created, so both ways of misreading an
  // empty target would hit a real file.
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path.c_str()));

  settings.BackupTarget[0].clear();
  run.settings = PublishSettings(settings);
  RunFirstStartCleanup(run);
  run.context.CurrentTarget = 0;
  PruneInfoBackups(run);
  PruneLastSnapshots(run, kEventSnapshots);

  SetCurrentDirectoryA(current);
  // Read before the clean-up and checked after it, so the directory at the drive root is removed
  // even when the test fails.
  const bool kept = FileExists(driveData + "\\07\\x.db") && FileExists(dir / "Data\\07\\x.db");
  RemoveTree(driveData);
  EXPECT_TRUE(kept);
}

// Long directories: a snapshot name beyond the platform's limit is refused
// and reported; it never falls back to a shorter name that exists.
TEST_F(RetentionTest, OverlongSnapshotPathIsReportedNotCut) {
  std::string longRoot = dir.path + "\\";
  // Pads the root so that the LAST path has exactly 237 characters, short enough to be created
  // normally. A backslash, the 19-character stem and .db then make 237 + 1 + 19 + 3 = 260.
  longRoot += std::string(237 - longRoot.size() - std::string("\\Data\\LAST").size(), 'r');
  const std::string last = longRoot + "\\Data\\LAST";
  ASSERT_EQ(last.size(), 237u);
  MakeDirs(last);
  ASSERT_TRUE(DirExists(last));
  const std::string stem = "1000000000000000000";  // 19 characters, below the sentinel
  const std::string full = last + "\\" + stem + ".db";
  ASSERT_GT(full.size(), kMaxPath);
  const std::wstring wide = L"\\\\?\\" + std::wstring(full.begin(), full.end());
  HANDLE f = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  // The name that would result if the full path were cut at kMaxPath. Code that shortened the path
  // would delete this file instead.
  const std::string cut = full.substr(0, kMaxPath);
  WriteFileBytes(cut, "a different file");
  ASSERT_TRUE(FileExists(cut));

  settings.BackupTarget[0] = longRoot;
  Limit(0);
  PruneLastSnapshots(run, kEventSnapshots);
  EXPECT_TRUE(FileExists(cut));
  ASSERT_FALSE(outlets.boxes.empty());
  // 206 is the Windows error for a file name that is too long.
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Delete File (206)");
  // Needs the prefixed name again, since the ordinary path is over the limit.
  DeleteFileW(wide.c_str());
}

}  // namespace
