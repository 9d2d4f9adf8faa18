// Daily and Log restore runs: progress lines, the confirmation, the safety
// copy into the error directory and the restore under the snapshot's date.
#include "core/settings.h"
#include "platform/outlets.h"
#include "platform/run_flags.h"
#include "platform/safe_copy.h"
#include "restore/restore_run.h"
#include "tests/restore/restore_fixture.h"

namespace {

using Lines = std::vector<std::pair<std::string, bool>>;

// Live files lie below work and snapshots below target in LAST directories. Live names are dates,
// 20140721 for a day and 201407 for a month, while a snapshot's stem is a time in seconds since
// 1970.
struct DataRestore : RestoreFixture {
  std::string data, log, lastData, lastLog;
  void SetUp() override {
    RestoreFixture::SetUp();
    data = work + "\\Data";
    log = work + "\\Data\\Log";
    lastData = target + "\\Data\\LAST";
    lastLog = target + "\\Data\\Log\\LAST";
    // Put there so that tests can see the run delete it.
    WriteFileBytes(work + "\\Programs\\trnko.db", "scratch");
  }
  void Run(RestoreKind kind, const char* stem) {
    // The request is handed over to the worker and not touched again here. The tests check results
    // right after the call, so they rely on the worker having finished when it returns.
    auto* request = new RestoreRequest;
    request->Kind = kind;
    request->Target = kSlot;
    // snprintf cuts a stem that is too long and still ends it with a null.
    std::snprintf(request->Stem, sizeof request->Stem, "%s", stem);
    DataRestoreWorker(request);
  }
  Lines Recorded() const {
    // Keeps the selected flag beside the text, because section headings are told from copy lines
    // by that flag.
    Lines lines;
    for (const RecordedLine& line : outlets.lines) lines.emplace_back(line.text, line.selected);
    return lines;
  }
  // The time part is fixed: the tests count on the run starting at 15:20:00 on 2014.07.21, the
  // time its first progress line shows.
  std::string ErrDir(const char* suffix) const { return work + "\\Error\\20140721\\152000" + suffix; }
};

Lines CopyLines(const std::string& from, const std::string& to) {
  return {{"Copy " + from, false}, {"to " + to, false}};
}

void Append(Lines& lines, const Lines& more) { lines.insert(lines.end(), more.begin(), more.end()); }

TEST_F(DataRestore, SnapshotOfTheCurrentDayIsRestoredAfterTheDaysFilesAreSaved) {
  // The bytes from PairBytes depend on stem, extension and tag, so a file's content tells which
  // file it was copied from even after a rename.
  WritePair(data, "20140721", "live");
  WritePair(lastData, "1405948800", "snapshot");

  // 1405948800 is 2014-07-21 13:20 UTC, the current day, so the run goes ahead without a question.
  Run(kRestoreDaily, "1405948800");

  const std::string err = ErrDir(" - DATA");
  Lines expected = {{"2014.07.21 - 15:20:00 >> Daily Database Restore... (Please Wait)", false},
                    {"", false},
                    {">> Create backup from main DATA directory to ERROR directory", true},
                    {"", false}};
  // The .db goes before the .mb in both halves, and the lines are compared in order, so swapping
  // the copies breaks this test.
  Append(expected, CopyLines(data + "\\20140721.db", err + "\\20140721.db"));
  Append(expected, CopyLines(data + "\\20140721.mb", err + "\\20140721.mb"));
  Append(expected, {{"", false}, {">> Copy selected backup DATA files to main DATA directory", true}, {"", false}});
  Append(expected, CopyLines(lastData + "\\1405948800.db", data + "\\20140721.db"));
  Append(expected, CopyLines(lastData + "\\1405948800.mb", data + "\\20140721.mb"));
  Append(expected, {{"", false}, {">> Restore Daily Database Complete", true}});
  EXPECT_EQ(Recorded(), expected);

  // This local hides the fixture's log path. The entries cover the copies alone, without headings,
  // and the two saves must precede the two restores.
  const std::vector<std::string> log = {
      "Copy " + data + "\\20140721.db|to " + err + "\\20140721.db",
      "Copy " + data + "\\20140721.mb|to " + err + "\\20140721.mb",
      "Copy " + lastData + "\\1405948800.db|to " + data + "\\20140721.db",
      "Copy " + lastData + "\\1405948800.mb|to " + data + "\\20140721.mb",
  };
  EXPECT_EQ(RestoreLogEntries(), log);

  for (const char* ext : {".db", ".mb"}) {
    // The snapshot's bytes now sit under the day's name, while the error directory has what was
    // live before.
    EXPECT_EQ(ReadFileBytes(data + "\\20140721" + ext), PairBytes("1405948800", ext, "snapshot"));
    EXPECT_EQ(ReadFileBytes(err + "\\20140721" + ext), PairBytes("20140721", ext, "live"));
  }
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_FALSE(FileExists(work + "\\Programs\\trnko.db"));
  // The controls are switched off once at the start and on once at the end; a run that ends early
  // must switch them on again too.
  EXPECT_EQ(outlets.restoreControls, (std::vector<bool>{false, true}));
  EXPECT_EQ(outlets.copyBackLocks, (std::vector<int>{kRestoreDaily}));
  EXPECT_FALSE(RestoreBusy());
}

TEST_F(DataRestore, SnapshotOfAnotherDayAsksWithBothDatesAndSavesEveryFileItReplaces) {
  WritePair(data, "20140721", "today");
  WritePair(data, "20140719", "that day");
  // 1405800000 is 2014-07-19 20:00 UTC, two days before the current date, so the run asks first
  // and its destination is 20140719.
  WritePair(lastData, "1405800000", "snapshot");
  outlets.answer = IDYES;

  Run(kRestoreDaily, "1405800000");

  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].owner, kOwnerArchive);
  EXPECT_EQ(outlets.boxes[0].caption, "Restore Daily DataBase");
  EXPECT_EQ(outlets.boxes[0].text, "Selected file date: 2014.07.19\nCurrent date: 2014.07.21\n\nContinue?");
  EXPECT_EQ(outlets.boxes[0].type, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION | MB_TOPMOST));

  const std::string err = ErrDir(" - DATA");
  // Two pairs are put aside: the current day's, and that of the day about to be overwritten.
  EXPECT_EQ(ListNames(err), (std::vector<std::string>{"20140719.db", "20140719.mb", "20140721.db", "20140721.mb"}));
  for (const char* ext : {".db", ".mb"}) {
    EXPECT_EQ(ReadFileBytes(err + "\\20140721" + ext), PairBytes("20140721", ext, "today"));
    EXPECT_EQ(ReadFileBytes(err + "\\20140719" + ext), PairBytes("20140719", ext, "that day"));
    EXPECT_EQ(ReadFileBytes(data + "\\20140719" + ext), PairBytes("1405800000", ext, "snapshot"));
    // The current day's pair is saved but not replaced, since the snapshot goes to its own date.
    EXPECT_EQ(ReadFileBytes(data + "\\20140721" + ext), PairBytes("20140721", ext, "today"));
  }
  EXPECT_EQ(SelectedTexts().back(), ">> Restore Daily Database Complete");
  // Four entries for the saved files and two for the restored ones.
  EXPECT_EQ(RestoreLogEntries().size(), 6u);
}

// No 20140719 pair is live here. With nothing to overwrite there is nothing to save for that day,
// and the run still completes.
TEST_F(DataRestore, SnapshotOfADayWithoutLiveFilesIsRestoredAfterTheCurrentDayIsSaved) {
  WritePair(data, "20140721", "today");
  WritePair(lastData, "1405800000", "snapshot");
  outlets.answer = IDYES;

  Run(kRestoreDaily, "1405800000");

  EXPECT_EQ(ListNames(ErrDir(" - DATA")), (std::vector<std::string>{"20140721.db", "20140721.mb"}));
  EXPECT_EQ(ReadFileBytes(data + "\\20140719.db"), PairBytes("1405800000", ".db", "snapshot"));
  EXPECT_EQ(SelectedTexts().back(), ">> Restore Daily Database Complete");
}

TEST_F(DataRestore, AnsweringNoEndsIncompleteWithNothingCopied) {
  WritePair(data, "20140721", "today");
  WritePair(data, "20140719", "that day");
  WritePair(lastData, "1405800000", "snapshot");
  outlets.answer = IDNO;

  Run(kRestoreDaily, "1405800000");

  ASSERT_EQ(outlets.boxes.size(), 1u);
  // The first section's heading appears before the question, so a refusal leaves it standing with
  // no copy lines between it and the closing heading.
  const Lines expected = {{"2014.07.21 - 15:20:00 >> Daily Database Restore... (Please Wait)", false},
                          {"", false},
                          {">> Create backup from main DATA directory to ERROR directory", true},
                          {"", false},
                          {"", false},
                          {">> Restore Daily Database Incomplete", true}};
  EXPECT_EQ(Recorded(), expected);
  // The error directory is made after the answer, so a refused run leaves no empty directory
  // behind.
  EXPECT_FALSE(DirExists(work + "\\Error"));
  EXPECT_EQ(ReadFileBytes(data + "\\20140719.db"), PairBytes("20140719", ".db", "that day"));
  EXPECT_TRUE(RestoreLogEntries().empty());
  // The scratch table goes before the question is asked.
  EXPECT_FALSE(FileExists(work + "\\Programs\\trnko.db"));
  EXPECT_EQ(outlets.restoreControls, (std::vector<bool>{false, true}));
}

// Log files are kept by month, so the comparison uses year and month: 1405800000 falls on 19 July
// and needs no question, while 1402000000 falls on 5 June and does.
TEST_F(DataRestore, LogSnapshotsAskOnlyForAnotherMonth) {
  struct Case {
    const char* stem;
    const char* destStem;  // the month the snapshot holds
    bool asks;
  };
  const Case cases[] = {
      {"1405948800", "201407", false},
      {"1405800000", "201407", false},  // same month, another day
      {"1402000000", "201406", true},
  };
  for (const Case& c : cases) {
    outlets.boxes.clear();
    outlets.answer = IDYES;
    // Both months are written afresh because an earlier pass has replaced one of them.
    WritePair(log, "201407", "july");
    WritePair(log, "201406", "june");
    WritePair(lastLog, c.stem, "snapshot");
    // The start time is the same in each pass, so the passes share one error directory; without
    // this, files saved earlier could satisfy the checks below.
    RemoveTree(work + "\\Error");

    Run(kRestoreLog, c.stem);

    EXPECT_EQ(outlets.boxes.size(), c.asks ? 1u : 0u) << c.stem;
    // EXPECT_EQ does not stop the test, so the list is checked again before its first element is
    // read.
    if (c.asks && !outlets.boxes.empty()) {
      EXPECT_EQ(outlets.boxes[0].caption, "Restore Log DataBase");
      EXPECT_EQ(outlets.boxes[0].text, "Selected file date: 2014.06\nCurrent date: 2014.07\n\nContinue?");
    }
    const std::string err = ErrDir(" - LOG");
    for (const char* ext : {".db", ".mb"}) {
      EXPECT_EQ(ReadFileBytes(log + "\\" + c.destStem + ext), PairBytes(c.stem, ext, "snapshot")) << c.stem;
      // The current month is saved in each case, also when June is the one being replaced.
      EXPECT_EQ(ReadFileBytes(err + "\\201407" + ext), PairBytes("201407", ext, "july")) << c.stem;
    }
    if (c.asks) {
      EXPECT_EQ(ReadFileBytes(err + "\\201406.db"), PairBytes("201406", ".db", "june"));
    }
    EXPECT_EQ(outlets.lines.front().text, "2014.07.21 - 15:20:00 >> Log Database Restore... (Please Wait)");
    EXPECT_EQ(SelectedTexts(),
              (std::vector<std::string>{">> Create backup from main DATA\\LOG directory to ERROR directory",
                                        ">> Copy selected backup LOG files to main DATA\\LOG directory",
                                        ">> Restore Log Database Complete"}))
        << c.stem;
    // Cleared at the end of a pass, because front() and SelectedTexts look at everything recorded
    // so far.
    outlets.lines.clear();
  }
}

TEST_F(DataRestore, MissingFilesMakeTheRunIncompleteWithoutAMessage) {
  struct Case {
    const char* removed;           // below the temporary root
    std::string dbAfter;           // what WorkDir\Data\20140721.db holds afterwards
    size_t sections;               // section lines shown
    std::vector<std::string> err;  // what the error directory holds
  };
  // Two sections are the opening and closing headings; a third means the run got as far as copying
  // back. A missing file of the current day is a failure, unlike the missing pair of another day.
  const Case cases[] = {
      // The day's .mb is missing: the .db is saved, nothing is restored.
      {"\\work\\Data\\20140721.mb", PairBytes("20140721", ".db", "live"), 2, {"20140721.db"}},
      // The snapshot's .mb is missing: a table never goes back without its
      // companion, so nothing is restored.
      {"\\backup\\Data\\LAST\\1405948800.mb", PairBytes("20140721", ".db", "live"), 3,
       {"20140721.db", "20140721.mb"}},
  };
  for (const Case& c : cases) {
    outlets.lines.clear();
    RemoveTree(work + "\\Error");
    WritePair(data, "20140721", "live");
    WritePair(lastData, "1405948800", "snapshot");
    // Both pairs were just rewritten, so exactly one file is missing in each pass. The assertion
    // makes sure that the case is really set up.
    ASSERT_TRUE(DeleteFileA((root.path + c.removed).c_str())) << c.removed;

    Run(kRestoreDaily, "1405948800");

    const auto sections = SelectedTexts();
    EXPECT_EQ(sections.size(), c.sections) << c.removed;
    EXPECT_EQ(sections.back(), ">> Restore Daily Database Incomplete") << c.removed;
    // In the second case the snapshot's .db was there to copy, yet the live .db must keep its
    // bytes.
    EXPECT_EQ(ReadFileBytes(data + "\\20140721.db"), c.dbAfter) << c.removed;
    EXPECT_EQ(ListNames(ErrDir(" - DATA")), c.err) << c.removed;
  }
  EXPECT_TRUE(outlets.boxes.empty());
}

// Unlike a live file that is absent, one that exists but cannot be read must stop the restore, or
// its content would be lost without a copy.
TEST_F(DataRestore, ALiveFileThatCannotBeSavedIsNotReplaced) {
  WritePair(data, "20140721", "today");
  WritePair(data, "20140719", "that day");
  WritePair(lastData, "1405800000", "snapshot");
  outlets.answer = IDYES;
  // The main program holds the day's database open without sharing.
  HANDLE held = CreateFileA((data + "\\20140719.mb").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  Run(kRestoreDaily, "1405800000");
  // Closed before the checks, since the share mode of 0 would also keep the test from reading the
  // file.
  CloseHandle(held);

  EXPECT_EQ(SelectedTexts().back(), ">> Restore Daily Database Incomplete");
  EXPECT_EQ(ReadFileBytes(data + "\\20140719.db"), PairBytes("20140719", ".db", "that day"));
  EXPECT_EQ(ReadFileBytes(data + "\\20140719.mb"), PairBytes("20140719", ".mb", "that day"));
  // The day's .db was saved before its .mb failed, and it stays in the error directory; the
  // current day's pair is complete.
  EXPECT_EQ(ListNames(ErrDir(" - DATA")), (std::vector<std::string>{"20140719.db", "20140721.db", "20140721.mb"}));
}

// The safety copy has to succeed here, so the handle allows reading. It lacks FILE_SHARE_DELETE,
// which makes replacing the file fail with 32, a sharing violation.
TEST_F(DataRestore, AFailedCopyBackIsReportedAndLeavesTheLiveFileAsItWas) {
  WritePair(data, "20140721", "live");
  WritePair(lastData, "1405948800", "snapshot");
  // The main program holds the day's .db open (sharing reads and writes, not
  // its replacement): the copy over it fails after its source opened.
  HANDLE held = CreateFileA((data + "\\20140721.db").c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  Run(kRestoreDaily, "1405948800");
  CloseHandle(held);

  ASSERT_EQ(outlets.boxes.size(), 1u);
  // Held open by the main program: the cause the operator needs to see.
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Restore - Copy DATA File (32)");
  EXPECT_NE(outlets.boxes[0].text.find(data + "\\20140721.db"), std::string::npos);
  // The message goes to the backup log as well as to the screen.
  EXPECT_NE(ReadFileBytes(Paths().BackupLogPath).find("Restore - Copy DATA File"), std::string::npos);
  // The live file is either replaced whole or left alone; a failure must not leave it cut short.
  EXPECT_EQ(ReadFileBytes(data + "\\20140721.db"), PairBytes("20140721", ".db", "live"));
  EXPECT_TRUE(TemporaryCopiesBelow(work).empty()) << "the half-made copy stayed behind";
  EXPECT_FALSE(DirExists(work + "\\.tvrestore"));
  EXPECT_EQ(SelectedTexts().back(), ">> Restore Daily Database Incomplete");
}

TEST_F(DataRestore, TemporaryCopiesOfARestoreCutShortGoWithTheNextRestore) {
  WritePair(data, "20140721", "live");
  WritePair(lastData, "1405948800", "snapshot");
  // A restore killed in mid-copy, days ago: its temporary copies wait beside
  // the live directories and in its error directory's day.
  const std::string stages[] = {work + "\\.tvstage", work + "\\Data\\.tvstage", work + "\\Error\\20140701\\.tvstage"};
  for (const std::string& stage : stages) {
    MakeDirs(stage);
    // Stands for an unfinished copy: a file under a temporary copy's name with part of a content.
    WriteFileBytes(CrashedCopyPath(stage, "20140701.db"), "cut sho");
  }

  Run(kRestoreDaily, "1405948800");

  EXPECT_EQ(SelectedTexts().back(), ">> Restore Daily Database Complete");
  // The staging directories themselves must go, not just the files in them.
  for (const std::string& stage : stages) EXPECT_FALSE(DirExists(stage)) << stage;
  // Cleaning stops at the staging directory: the error directory of that day may hold saved files
  // and has to stay.
  EXPECT_TRUE(DirExists(work + "\\Error\\20140701"));
}

TEST_F(DataRestore, AnErrorDirectoryThatCannotBeMadeStopsTheRunBeforeAnyCopy) {
  WritePair(data, "20140721", "live");
  WritePair(lastData, "1405948800", "snapshot");
  // With a file named Error in the way, the failure shows when the date directory is made below
  // it, so the caption names DATE and the text gives that path.
  WriteFileBytes(work + "\\Error", "a file where the directory belongs");

  Run(kRestoreDaily, "1405948800");

  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].caption.rfind("TAVRO Start - Restore - Create ERROR\\DATE Directory (", 0), 0u)
      << outlets.boxes[0].caption;
  EXPECT_NE(outlets.boxes[0].text.find(work + "\\Error\\20140721"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(data + "\\20140721.db"), PairBytes("20140721", ".db", "live"));
  // Without a place for the safety copy no file may be touched, so the log stays empty and the
  // live pair is unchanged.
  EXPECT_TRUE(RestoreLogEntries().empty());
  EXPECT_EQ(SelectedTexts().back(), ">> Restore Daily Database Incomplete");
}

}  // namespace
