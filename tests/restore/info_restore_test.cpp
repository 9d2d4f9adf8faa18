// Info restore runs: the safety copy of the live account data, the status
// tables from the snapshot and the full set from the snapshot or the target.
#include "backup/account.h"
#include "platform/run_flags.h"
#include "restore/restore_run.h"
#include "tests/restore/restore_fixture.h"

namespace {

// The run has two possible sources, the snapshot directory and the target's own Info directory
// above it. Tests fill them with different tags and then read from the live files which source was
// used.
struct InfoRestore : RestoreFixture {
  std::string live, latest, snapshot, err;
  void SetUp() override {
    RestoreFixture::SetUp();
    live = work + "\\Info";
    latest = target + "\\Info";
    snapshot = target + "\\Info\\LAST\\1405948800";
    err = work + "\\Error\\20140721\\152000 - INFO";
    // The snapshot directory is left empty here; what a test puts into it decides which way the
    // run goes.
    MakeDirs(snapshot);
    WriteAll(live, "live");
    WriteAll(latest, "latest");
  }
  static void WriteList(const std::string& dir, const char* const* names, int count, const std::string& tag) {
    // The content is name and tag, such as "account.db:live", so a check catches both a wrong
    // source and files that were mixed up.
    for (int i = 0; i < count; ++i) WriteFileBytes(dir + "\\" + names[i], std::string(names[i]) + ":" + tag);
  }
  static void WriteAll(const std::string& dir, const std::string& tag) {
    WriteList(dir, FullInfoFiles, kFullInfoCount, tag);
    WriteList(dir, StatusInfoFiles, kStatusInfoCount, tag);
  }
  void Run() {
    InfoRestoreWorker(NewRequest(kRestoreInfo, "1405948800"));
  }
  // Which tag each live file carries afterwards.
  void ExpectLive(const char* const* names, int count, const std::string& tag) const {
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(ReadFileBytes(live + "\\" + names[i]), std::string(names[i]) + ":" + tag) << names[i];
    }
  }
};

// The status tables come from the snapshot in either case. When it lacks the account data, the
// full set is taken from the target's latest copy.
TEST_F(InfoRestore, SnapshotWithoutAccountDataTakesTheFullSetFromTheTarget) {
  WriteList(snapshot, StatusInfoFiles, kStatusInfoCount, "snapshot");

  Run();

  ExpectLive(StatusInfoFiles, kStatusInfoCount, "snapshot");
  ExpectLive(FullInfoFiles, kFullInfoCount, "latest");
  // The sum holds because the two lists share no name; a file added to both would break this
  // count.
  EXPECT_EQ(ListNames(err).size(), static_cast<size_t>(kFullInfoCount + kStatusInfoCount));
  EXPECT_EQ(ReadFileBytes(err + "\\account.db"), "account.db:live");
  EXPECT_EQ(ReadFileBytes(err + "\\testmode.px"), "testmode.px:live");

  // The safety copy walks the full set, then the status tables, in list order.
  const auto lines = LineTexts();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "2014.07.21 - 15:20:00 >> Info Database Restore... (Please Wait)");
  EXPECT_EQ(lines[4], "Copy " + live + "\\account.db");
  EXPECT_EQ(lines[5], "to " + err + "\\account.db");
  EXPECT_EQ(SelectedTexts(), (std::vector<std::string>{">> Create backup from main INFO directrory to ERROR directory",
                                                       ">> Copy selected backup INFO directrory to main INFO directory",
                                                       ">> Restore INFO Database Complete"}));
  // Twice the number of files: one entry for saving each and one for restoring it.
  EXPECT_EQ(RestoreLogEntries().size(), static_cast<size_t>(2 * (kFullInfoCount + kStatusInfoCount)));
  EXPECT_EQ(outlets.copyBackLocks, (std::vector<CopyBackButtons>{CopyBackButtons::kInfo}));
  EXPECT_EQ(outlets.restoreControls, (std::vector<bool>{false, true}));
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_FALSE(RestoreBusy());
}

TEST_F(InfoRestore, FullSnapshotRestoresEverythingFromTheSnapshot) {
  WriteAll(snapshot, "snapshot");
  // A live file that does not exist is no failure of the safety copy.
  ASSERT_TRUE(DeleteFileA((live + "\\gps.ini").c_str()));

  Run();

  ExpectLive(StatusInfoFiles, kStatusInfoCount, "snapshot");
  // The target's latest set is there too, tagged differently, so this shows that a full snapshot
  // takes precedence.
  ExpectLive(FullInfoFiles, kFullInfoCount, "snapshot");
  EXPECT_FALSE(FileExists(err + "\\gps.ini"));
  EXPECT_EQ(SelectedTexts().back(), ">> Restore INFO Database Complete");
}

TEST_F(InfoRestore, SnapshotLackingAStatusTableCopiesTheOthersButNotTheFullSet) {
  WriteList(snapshot, StatusInfoFiles, kStatusInfoCount, "snapshot");
  // One missing status table does not end that loop, but it does keep the full set from being
  // started.
  ASSERT_TRUE(DeleteFileA((snapshot + "\\tech.px").c_str()));

  Run();

  for (int i = 0; i < kStatusInfoCount; ++i) {
    const std::string name = StatusInfoFiles[i];
    EXPECT_EQ(ReadFileBytes(live + "\\" + name), name + (name == "tech.px" ? ":live" : ":snapshot")) << name;
  }
  // The tag "live" rules out both sources: the full set was not taken from the target either.
  ExpectLive(FullInfoFiles, kFullInfoCount, "live");
  EXPECT_EQ(SelectedTexts().back(), ">> Restore INFO Database Incomplete");
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_F(InfoRestore, ALiveFileThatCannotBeSavedStopsTheRunBeforeAnyRestore) {
  WriteAll(snapshot, "snapshot");
  // Opened without sharing, so the file exists but cannot be read. That is a failure of the safety
  // copy, unlike a file that is absent.
  HANDLE held = CreateFileA((live + "\\phone.db").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  Run();
  CloseHandle(held);

  ExpectLive(StatusInfoFiles, kStatusInfoCount, "live");
  ExpectLive(FullInfoFiles, kFullInfoCount, "live");
  // Everything else was still put aside.
  EXPECT_EQ(ListNames(err).size(), static_cast<size_t>(kFullInfoCount + kStatusInfoCount - 1));
  // There is no copy-back heading between the two: the run ends before that section begins.
  EXPECT_EQ(SelectedTexts(), (std::vector<std::string>{">> Create backup from main INFO directrory to ERROR directory",
                                                       ">> Restore INFO Database Incomplete"}));
}

TEST_F(InfoRestore, AMissingFileOfTheFullSetIsAFailureButTheLoopGoesOn) {
  WriteList(snapshot, StatusInfoFiles, kStatusInfoCount, "snapshot");
  // The snapshot has no account data, so the target's latest set is the source, and gps.ini is
  // missing from it.
  ASSERT_TRUE(DeleteFileA((latest + "\\gps.ini").c_str()));

  Run();

  for (int i = 0; i < kFullInfoCount; ++i) {
    const std::string name = FullInfoFiles[i];
    // The missing file keeps its live content while the others are replaced, so the live directory
    // ends up mixed and the run must report itself incomplete.
    EXPECT_EQ(ReadFileBytes(live + "\\" + name), name + (name == "gps.ini" ? ":live" : ":latest")) << name;
  }
  EXPECT_EQ(SelectedTexts().back(), ">> Restore INFO Database Incomplete");
}

}  // namespace
