// The restore's copy primitives and the error directory they save into.
#include "core/settings.h"
#include "platform/safe_copy.h"
#include "restore/restore_run.h"
#include "tests/restore/restore_fixture.h"

namespace {

// One staging area serves the copies of a test, so a later copy runs on whatever an earlier one,
// even a failed one, left in it.
struct CopyBack : RestoreFixture {
  StagingArea staging;
  // A run of the kind started at start, on the published settings.
  static RestoreRun RunAt(RestoreKind kind, const SYSTEMTIME& start) {
    RestoreRun run;
    // The run takes the settings published at this moment, so a test that changes them must call
    // PublishSettings before RunAt.
    run.settings = CurrentSettings();
    run.request.Kind = kind;
    run.start = start;
    return run;
  }
  void TearDown() override {
    // Released before the base teardown, so the fixture is still whole while staging lets go of
    // what it holds.
    ReleaseStaging(staging);
    RestoreFixture::TearDown();
  }
};

TEST_F(CopyBack, ErrorDirectoryIsNamedByDateTimeAndKind) {
  const std::pair<RestoreKind, const char*> kinds[] = {
      {kRestoreDaily, " - DATA"}, {kRestoreLog, " - LOG"}, {kRestoreInfo, " - INFO"}};
  // Hour, minute and second are single digits on purpose: 9:05:07 must become 090507, which shows
  // the zero padding.
  const SYSTEMTIME start = MakeTime(2014, 7, 21, 9, 5, 7);
  for (const auto& [kind, suffix] : kinds) {
    RestoreRun run = RunAt(kind, start);
    ASSERT_TRUE(CreateErrorDirectory(run)) << suffix;
    const std::string errDir = run.errDir;
    EXPECT_EQ(errDir, work + "\\Error\\20140721\\090507" + suffix);
    EXPECT_TRUE(DirExists(errDir));
    // A second run of the kind within the same second uses the same directory.
    WriteFileBytes(errDir + "\\kept", "x");
    // An existing directory counts as success here, and the marker file proves that it was neither
    // emptied nor made anew.
    RestoreRun again = RunAt(kind, start);
    ASSERT_TRUE(CreateErrorDirectory(again));
    EXPECT_EQ(again.errDir, errDir);
    EXPECT_TRUE(FileExists(errDir + "\\kept"));
  }
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_F(CopyBack, ErrorDirectoryFailuresAreReportedWithTheLevelThatFailed) {
  struct Case {
    const char* name;
    std::string workDir;
    const char* blocker;  // a file where a level belongs, below workDir
    const char* caption;
    std::string detail;
  };
  // Room for "\\Error\\YYYYMMDD" but not for the time level.
  const std::string deep = work + "\\" + std::string(240 - work.size() - 1, 'd');
  // In the first row a plain file holds the date's name, and the failure shows one level down,
  // when the time directory is made below it. In the second row WorkDir is 240 characters long:
  // "\Error\20140721" brings it to 255, and "\152000 - DATA" to 269, past the 260 of MAX_PATH,
  // hence error 206.
  const Case cases[] = {
      {"Error is a file", work, "\\Error\\20140721", "TAVRO Start - Restore - Create ERROR\\TIME Directory (",
       work + "\\Error\\20140721\\152000 - DATA"},
      {"path too long", deep, nullptr, "TAVRO Start - Restore - Create ERROR\\TIME Directory (206)",
       deep + "\\Error\\20140721\\152000 - DATA"},
      {"no WorkDir", "", nullptr, "TAVRO Start - Backup - Create Directory (3)", "\\Error"},
  };
  for (const Case& c : cases) {
    outlets.boxes.clear();
    Settings s = *CurrentSettings();
    s.WorkDir = c.workDir;
    // Must come before RunAt, which picks up the published settings; only WorkDir differs from the
    // fixture's.
    PublishSettings(s);
    if (!c.workDir.empty()) MakeDirs(c.workDir);
    if (c.blocker) {
      MakeDirs(c.workDir + "\\Error");
      WriteFileBytes(c.workDir + c.blocker, "in the way");
    }
    RestoreRun run = RunAt(kRestoreDaily, MakeTime(2014, 7, 21, 15, 20, 0));
    // A marker value: a failed call has to leave errDir alone rather than hand back a path that
    // was not created.
    run.errDir = "untouched";
    EXPECT_FALSE(CreateErrorDirectory(run)) << c.name;
    EXPECT_EQ(run.errDir, "untouched") << c.name;
    ASSERT_EQ(outlets.boxes.size(), 1u) << c.name;
    // rfind with position 0 tests for a prefix. The first row's caption ends at the bracket, so
    // its error code is left open.
    EXPECT_EQ(outlets.boxes[0].caption.rfind(c.caption, 0), 0u) << c.name << ": " << outlets.boxes[0].caption;
    EXPECT_NE(outlets.boxes[0].text.find(c.detail), std::string::npos) << c.name << ": " << outlets.boxes[0].text;
  }
  // Nothing was cut short and created under a shorter name.
  EXPECT_EQ(ListNames(deep + "\\Error"), (std::vector<std::string>{"20140721"}));
  // Levels made before the failure are not rolled back: the date directory stays, with nothing in
  // it.
  EXPECT_TRUE(ListNames(deep + "\\Error\\20140721").empty());
}

TEST_F(CopyBack, CopiesAreLoggedAndShownOnlyWhenAsked) {
  const std::string from = root / "from.db", to = root / "to.db";
  WriteFileBytes(from, "new bytes");
  WriteFileBytes(to, "old");
  // A fixed time stamp that a freshly written file would not carry, so finding it on the
  // destination shows that the copy takes over the source's time.
  SetLastWriteTime(from, 130000000000000000ULL);

  // The last argument controls the progress lines alone; with false the copy still reaches the
  // restore log.
  EXPECT_TRUE(CopyBackFile(staging, from.c_str(), to.c_str(), false));
  EXPECT_TRUE(outlets.lines.empty());
  EXPECT_EQ(ReadFileBytes(to), "new bytes");
  EXPECT_EQ(LastWriteTime(to), 130000000000000000ULL);
  EXPECT_EQ(RestoreLogEntries(), (std::vector<std::string>{"Copy " + from + "|to " + to}));
  // Nothing of the temporary copy stays beside the destination.
  EXPECT_TRUE(TemporaryCopiesBelow(root.path).empty());

  MakeDirs(root / "info");
  WriteFileBytes(root / "info\\gps.ini", "gps");
  // The info variant takes two directories and a name, and joins them itself. With true it shows
  // two lines, source and destination, where the log has one entry.
  EXPECT_TRUE(CopyBackInfoFile(staging, (root / "info").c_str(), root.path.c_str(), "gps.ini", true));
  EXPECT_EQ(LineTexts(), (std::vector<std::string>{"Copy " + (root / "info\\gps.ini"), "to " + (root / "gps.ini")}));
  EXPECT_EQ(ReadFileBytes(root / "gps.ini"), "gps");
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_F(CopyBack, AMissingSourceFailsSilentlyAndAFailedCopyIsReported) {
  const std::string to = root / "to.db";
  WriteFileBytes(to, "old");
  // Showing is switched on here, so the silence comes from the missing source and not from the
  // flag.
  EXPECT_FALSE(CopyBackFile(staging, (root / "missing.db").c_str(), to.c_str(), true));
  // The destination directory is absent as well, yet no message appears: a missing source is
  // decided before the destination matters.
  EXPECT_FALSE(CopyBackInfoFile(staging, root.path.c_str(), (root / "x").c_str(), "missing.ini", true));
  EXPECT_TRUE(outlets.lines.empty());
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_FALSE(FileExists(Paths().RestoreLogPath));

  WriteFileBytes(root / "gps.ini", "gps");
  struct Case {
    bool info;
    const char* caption;
  };
  // Here the source exists and the destination cannot be written, which does raise a message. The
  // two functions differ in the caption, DATA or INFO.
  for (const Case& c : {Case{false, "TAVRO Start - Restore - Copy DATA File ("},
                        Case{true, "TAVRO Start - Restore - Copy INFO File ("}}) {
    outlets.boxes.clear();
    // The destination directory does not exist.
    const std::string destDir = root / "no such dir";
    const bool copied = c.info ? CopyBackInfoFile(staging, root.path.c_str(), destDir.c_str(), "gps.ini", true)
                               : CopyBackFile(staging, (root / "gps.ini").c_str(), (destDir + "\\gps.ini").c_str(), true);
    EXPECT_FALSE(copied);
    ASSERT_EQ(outlets.boxes.size(), 1u);
    EXPECT_EQ(outlets.boxes[0].caption.rfind(c.caption, 0), 0u) << outlets.boxes[0].caption;
    EXPECT_NE(outlets.boxes[0].text.find(destDir + "\\gps.ini"), std::string::npos);
  }
  // Showing was on for both failed copies, so the progress lines and the log entry belong to a
  // copy that succeeded.
  EXPECT_TRUE(outlets.lines.empty());
  EXPECT_FALSE(FileExists(Paths().RestoreLogPath));
  EXPECT_EQ(ReadFileBytes(to), "old");
}

TEST_F(CopyBack, PairStopsAfterAFailedDatabaseFile) {
  const std::string from = root / "from", to = root / "to";
  MakeDirs(from);
  MakeDirs(to);
  WriteFileBytes(from + "\\1405948800.mb", "mb only");

  // The .mb could be copied, but without its .db the pair fails and nothing arrives.
  EXPECT_FALSE(CopyBackDatabasePair(staging, from.c_str(), "1405948800", to.c_str(), "20140721"));
  EXPECT_TRUE(ListNames(to).empty());

  WriteFileBytes(from + "\\1405948800.db", "db");
  EXPECT_TRUE(CopyBackDatabasePair(staging, from.c_str(), "1405948800", to.c_str(), "20140721"));
  // The pair is renamed on the way, from the snapshot's stem to the date stem, and keeps its
  // extensions.
  EXPECT_EQ(ListNames(to), (std::vector<std::string>{"20140721.db", "20140721.mb"}));
  // Two lines for each of the two files; the failed attempt before added none.
  EXPECT_EQ(LineTexts().size(), 4u);
}

}  // namespace
