// The archive dialog in the running program: opened from the panel, its
// lists of a backup set laid out by hand, its check boxes, a Daily restore
// answered from here, and the hand-over to the server dialog.
#include <cstdio>

#include "tests/e2earchive/archive_fixture.h"

namespace {

constexpr int kExit = 2, kCreate = 101, kWorkDir = 104, kLastTime = 106, kTargets = 108;
constexpr int kDaily = 109, kDailyBack = 110, kLog = 112, kLogBack = 113, kInfo = 115, kInfoBack = 116;
constexpr int kDailyUnlock = 117, kLogUnlock = 118, kInfoUnlock = 119, kProgress = 120;
constexpr int kRestoreServer = 121, kServerUnlock = 122;

using Lines = std::vector<std::string>;

std::string Today(const char* format) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, format, now.wYear, now.wMonth, now.wDay);
  return text;
}

struct ArchiveDialogEndToEnd : ArchiveEndToEnd {
  std::string target0, target3;  // slot 0 (the default) and slot 3

  // Slot 0 holds three daily snapshots, one log snapshot, a full and a
  // status-only Info snapshot; slot 3 one daily snapshot and nothing else.
  void LayOutBackupSet() {
    target0 = workDir + "\\backup";
    target3 = Lower(dir / "save3");
    WriteIni(inst.mainIni, "Directory", "Backup_3", target3.c_str());
    for (uint32_t stem : {Stem(2014, 7, 20, 23, 46, 40), Stem(2014, 7, 21, 13, 20, 0), Stem(2014, 7, 19, 20, 0, 0)})
      WriteDatabaseSnapshot(target0 + "\\Data\\LAST", StemText(stem));
    WriteDatabaseSnapshot(target0 + "\\Data\\Log\\LAST", StemText(Stem(2014, 7, 21, 13, 20, 0)));
    const std::string full = target0 + "\\Info\\LAST\\" + StemText(Stem(2014, 7, 21, 13, 20, 0));
    const std::string status = target0 + "\\Info\\LAST\\" + StemText(Stem(2014, 7, 10, 8, 0, 0));
    MakeDirs(full);
    MakeDirs(status);
    WriteFileBytes(full + "\\account.db", "account");
    WriteFileBytes(full + "\\status.db", "status");
    WriteFileBytes(status + "\\status.db", "status");
    WriteDatabaseSnapshot(target3 + "\\Data\\LAST", StemText(Stem(2014, 5, 13, 16, 53, 20)));
    MakeDirs(target3 + "\\Data\\Log\\LAST");
  }

  uint32_t Stem(int y, int mo, int d, int h, int mi, int s) const { return StemOf(y, mo, d, h, mi, s, quotient); }

  // "<stem>.db  -  <time>", the entry of a database list.
  std::string DatabaseEntry(int y, int mo, int d, int h, int mi, int s) const {
    const uint32_t stem = Stem(y, mo, d, h, mi, s);
    return StemText(stem) + ".db  -  " + TimeTextOf(stem, quotient);
  }

  // A run has ended once its last line is a Complete or Incomplete line and
  // it has given "Exit" back.
  static bool RunEnded(HWND archive) {
    const Lines lines = ListTexts(archive, kProgress);
    if (lines.empty()) return false;
    const bool endLine = lines.back().find("Database Complete") != std::string::npos ||
                         lines.back().find("Database Incomplete") != std::string::npos;
    return endLine && ItemEnabled(archive, kExit);
  }
};

TEST_F(ArchiveDialogEndToEnd, ArchiveButtonShowsWorkDirLastBackupAndTheSnapshotsOfTheChosenTargetNewestFirst) {
  ASSERT_TRUE(Install(dir.path));
  LayOutBackupSet();
  const uint32_t last = Stem(2014, 7, 21, 13, 20, 0);
  WriteIni(inst.mainIni, "System5", "LastBackupTime", StemText(last).c_str());
  ASSERT_TRUE(Start());

  HWND archive = OpenArchive();
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(GetWindow(archive, GW_OWNER), panel);
  EXPECT_EQ(ItemText(archive, kWorkDir), workDir);
  EXPECT_EQ(ItemText(archive, kLastTime), StemText(last) + "  -  2014.07.21 - 13:20:00");

  const Lines slot0Daily{DatabaseEntry(2014, 7, 21, 13, 20, 0), DatabaseEntry(2014, 7, 20, 23, 46, 40),
                         DatabaseEntry(2014, 7, 19, 20, 0, 0)};
  const Lines slot0Log{DatabaseEntry(2014, 7, 21, 13, 20, 0)};
  const Lines slot0Info{StemText(Stem(2014, 7, 21, 13, 20, 0)) + "  -  2014.07.21 - 13:20:00 (full)",
                        StemText(Stem(2014, 7, 10, 8, 0, 0)) + "  -  2014.07.10 - 08:00:00"};
  EXPECT_EQ(ComboTexts(archive, kTargets), (Lines{"[0] - " + target0, "[3] - " + target3}));
  EXPECT_EQ(ComboSelection(archive, kTargets), 0);
  EXPECT_EQ(ComboTexts(archive, kDaily), slot0Daily);
  EXPECT_EQ(ComboTexts(archive, kLog), slot0Log);
  EXPECT_EQ(ComboTexts(archive, kInfo), slot0Info);
  for (int id : {kDaily, kLog, kInfo}) EXPECT_EQ(ComboSelection(archive, id), 0) << id;
  for (int id : {kDailyUnlock, kLogUnlock, kInfoUnlock}) EXPECT_TRUE(ItemEnabled(archive, id)) << id;
  for (int id : {kDailyBack, kLogBack, kInfoBack, kRestoreServer, kServerUnlock})
    EXPECT_FALSE(ItemEnabled(archive, id)) << id;
  EXPECT_TRUE(ListTexts(archive, kProgress).empty());

  // Moving through the target list is not yet a choice.
  ASSERT_TRUE(ChooseEntry(archive, kTargets, 1, CBN_SELCHANGE));
  EXPECT_EQ(ComboTexts(archive, kDaily), slot0Daily);

  ASSERT_TRUE(ChooseEntry(archive, kTargets, 1, CBN_SELENDOK));
  EXPECT_EQ(ComboTexts(archive, kDaily), (Lines{DatabaseEntry(2014, 5, 13, 16, 53, 20)}));
  EXPECT_EQ(ComboSelection(archive, kDaily), 0);
  EXPECT_TRUE(ComboTexts(archive, kLog).empty());
  EXPECT_TRUE(ComboTexts(archive, kInfo).empty());
  EXPECT_EQ(ComboSelection(archive, kLog), -1);

  ASSERT_TRUE(ChooseEntry(archive, kTargets, 0, CBN_SELENDOK));
  EXPECT_EQ(ComboTexts(archive, kDaily), slot0Daily);
  EXPECT_EQ(ComboTexts(archive, kInfo), slot0Info);

  ASSERT_TRUE(Click(archive, kExit));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(archive); }));
  EXPECT_TRUE(IsRunning(tvstart));
  EXPECT_EQ(PanelOf(tvstart.id), panel);
}

TEST_F(ArchiveDialogEndToEnd, EmptyLastBackupTimeShowsTheTimeOfTheValueZero) {
  ASSERT_TRUE(Install(dir.path));
  ASSERT_TRUE(Start());
  ASSERT_EQ(ReadIni(inst.mainIni, "System5", "LastBackupTime"), "<missing>");
  HWND archive = OpenArchive();
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(ItemText(archive, kLastTime), "  -  " + TimeTextOf(0, quotient));
}

// Before any backup the lists are empty: each check box still unlocks its own
// button only, and its "Copy Back" then starts nothing at all.
TEST_F(ArchiveDialogEndToEnd, CheckBoxesUnlockTheirCopyBackButtonsWhichDoNothingOnEmptyLists) {
  ASSERT_TRUE(Install(dir.path));
  ASSERT_TRUE(Start());
  HWND archive = OpenArchive();
  ASSERT_NE(archive, nullptr);
  for (int list : {kDaily, kLog, kInfo}) ASSERT_TRUE(ComboTexts(archive, list).empty()) << list;

  struct Pair {
    int box;
    int button;
  };
  const Pair pairs[] = {{kDailyUnlock, kDailyBack}, {kLogUnlock, kLogBack}, {kInfoUnlock, kInfoBack}};
  for (const Pair& p : pairs) {
    ASSERT_TRUE(Click(archive, p.box)) << p.box;
    EXPECT_EQ(CheckState(archive, p.box), BST_CHECKED) << p.box;
    for (const Pair& other : pairs) EXPECT_EQ(ItemEnabled(archive, other.button), other.box == p.box) << p.box;

    ASSERT_TRUE(Click(archive, p.button)) << p.button;
    // A run would have cleared the tick and written its first line.
    EXPECT_EQ(CheckState(archive, p.box), BST_CHECKED) << p.button;
    EXPECT_TRUE(ItemEnabled(archive, p.button)) << p.button;
    EXPECT_TRUE(ListTexts(archive, kProgress).empty()) << p.button;

    ASSERT_TRUE(Click(archive, p.box)) << p.box;
    EXPECT_FALSE(ItemEnabled(archive, p.button)) << p.box;
  }
  EXPECT_TRUE(MessageBoxesOf(tvstart.id).empty());
  EXPECT_FALSE(DirExists(workDir + "\\Error"));
  EXPECT_FALSE(FileExists(inst.programs + "\\restore.log"));
  EXPECT_FALSE(ItemEnabled(archive, kServerUnlock));
}

// A snapshot of 2014-07-21 (a day that is not today): the run asks in the
// dialog, and the answer decides. Yes saves today's files and the live files
// of the 21st, then puts the snapshot back under its own date; No ends
// before anything is copied.
TEST_F(ArchiveDialogEndToEnd, DailyRestoreOfAnotherDayAsksAndFollowsTheAnswer) {
  ASSERT_NE(Today("%04d%02d%02d"), "20140721") << "the snapshot's day must not be today";
  for (int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    EndEverything();
    TempDir root;
    EndAtExit endAtExit;  // before root goes: tvstart's current directory is in it
    ASSERT_TRUE(Install(root.path));
    LayOutBackupSet();
    const std::string stem = StemText(Stem(2014, 7, 21, 13, 20, 0));
    const std::string today = Today("%04d%02d%02d");
    const std::string live = workDir + "\\Data\\";
    WriteFileBytes(live + "20140721.db", "live db of the 21st");
    WriteFileBytes(live + "20140721.mb", "live mb of the 21st");
    WriteFileBytes(inst.programs + "\\trnko.db", "scratch");
    const std::string todayDb = ReadFileBytes(live + today + ".db");
    const std::string todayMb = ReadFileBytes(live + today + ".mb");
    ASSERT_FALSE(todayDb.empty());
    ASSERT_TRUE(Start());

    HWND archive = OpenArchive();
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(ComboSelection(archive, kDaily), 0);
    ASSERT_TRUE(Click(archive, kDailyUnlock));
    ASSERT_TRUE(Click(archive, kDailyBack));

    MessageBoxInfo box;
    ASSERT_TRUE(WaitForMessageBox(tvstart.id, &box));
    EXPECT_EQ(box.caption, "Restore Daily DataBase");
    EXPECT_EQ(box.text, "Selected file date: 2014.07.21\nCurrent date: " + Today("%04d.%02d.%02d") + "\n\nContinue?");
    EXPECT_EQ(box.owner, archive);
    // While the question is open the run holds the dialog: its controls are
    // locked, and the Escape key does not close it under the run.
    for (int id : {kExit, kCreate, kDailyUnlock, kLogUnlock, kInfoUnlock, kDailyBack, kLogBack})
      EXPECT_FALSE(ItemEnabled(archive, id)) << id;
    EXPECT_EQ(CheckState(archive, kDailyUnlock), BST_UNCHECKED);
    ASSERT_TRUE(SendCommand(archive, IDCANCEL));
    EXPECT_TRUE(IsWindow(archive) && IsWindowVisible(archive));
    EXPECT_FALSE(FileExists(inst.programs + "\\trnko.db"));
    ASSERT_TRUE(AnswerMessageBox(box, answer));

    ASSERT_TRUE(WaitUntil([&] { return RunEnded(archive); }));
    const Lines lines = ListTexts(archive, kProgress);
    ASSERT_FALSE(lines.empty());
    // "YYYY.MM.DD - HH:MM:SS >> ...": the run's start names its safety directory.
    const std::string& start = lines[0];
    ASSERT_GT(start.size(), 21u);
    EXPECT_EQ(start.substr(0, 10), Today("%04d.%02d.%02d"));
    EXPECT_EQ(start.substr(21), " >> Daily Database Restore... (Please Wait)");
    const std::string errDir = workDir + "\\Error\\" + today + "\\" + start.substr(13, 2) + start.substr(16, 2) +
                               start.substr(19, 2) + " - DATA";
    const std::string section = ">> Create backup from main DATA directory to ERROR directory";
    if (answer == IDYES) {
      const std::string snap = target0 + "\\Data\\LAST\\" + stem;
      EXPECT_EQ(lines, (Lines{start, "", section, "",
                              "Copy " + live + today + ".db", "to " + errDir + "\\" + today + ".db",
                              "Copy " + live + today + ".mb", "to " + errDir + "\\" + today + ".mb",
                              "Copy " + live + "20140721.db", "to " + errDir + "\\20140721.db",
                              "Copy " + live + "20140721.mb", "to " + errDir + "\\20140721.mb",
                              "", ">> Copy selected backup DATA files to main DATA directory", "",
                              "Copy " + snap + ".db", "to " + live + "20140721.db",
                              "Copy " + snap + ".mb", "to " + live + "20140721.mb",
                              "", ">> Restore Daily Database Complete"}));
      EXPECT_EQ(ReadFileBytes(live + "20140721.db"), "snapshot db " + stem);
      EXPECT_EQ(ReadFileBytes(live + "20140721.mb"), "snapshot mb " + stem);
      EXPECT_EQ(ReadFileBytes(errDir + "\\" + today + ".db"), todayDb);
      EXPECT_EQ(ReadFileBytes(errDir + "\\" + today + ".mb"), todayMb);
      // The files the snapshot replaced were saved beside today's first.
      EXPECT_EQ(ReadFileBytes(errDir + "\\20140721.db"), "live db of the 21st");
      EXPECT_EQ(ReadFileBytes(errDir + "\\20140721.mb"), "live mb of the 21st");
      EXPECT_EQ(LogEntries(inst.programs + "\\restore.log", "-> Copy ").size(), 6u);
    } else {
      EXPECT_EQ(lines, (Lines{start, "", section, "", "", ">> Restore Daily Database Incomplete"}));
      EXPECT_EQ(ReadFileBytes(live + "20140721.db"), "live db of the 21st");
      EXPECT_FALSE(DirExists(workDir + "\\Error"));
      EXPECT_TRUE(LogEntries(inst.programs + "\\restore.log", "-> Copy ").empty());
    }
    // Today's live files are never the restore's destination.
    EXPECT_EQ(ReadFileBytes(live + today + ".db"), todayDb);
    EXPECT_EQ(ReadFileBytes(live + today + ".mb"), todayMb);
    EXPECT_EQ(ListSelection(archive, kProgress), static_cast<int>(lines.size()) - 1);
    // Controls come back, but the next restore needs a fresh tick.
    for (int id : {kExit, kCreate, kDailyUnlock, kLogUnlock, kInfoUnlock}) EXPECT_TRUE(ItemEnabled(archive, id)) << id;
    EXPECT_FALSE(ItemEnabled(archive, kDailyBack));
    EXPECT_TRUE(MessageBoxesOf(tvstart.id).empty());
  }
}

TEST_F(ArchiveDialogEndToEnd, EventListRunningLocksTheRestoresAndIsListed) {
  ASSERT_TRUE(Install(dir.path));
  LayOutBackupSet();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(StartStandIn(inst, "tvlst_1.exe").handle);
  ASSERT_NE(WaitForWindow("TAVRO List"), nullptr);
  // The panel has seen it once it locks its own button for the program.
  ASSERT_TRUE(WaitUntil([&] { return !ItemEnabled(panel, 103); }));

  HWND archive = OpenArchive();
  ASSERT_NE(archive, nullptr);
  EXPECT_FALSE(ComboTexts(archive, kDaily).empty());
  for (int id : {kDailyUnlock, kLogUnlock, kInfoUnlock, kServerUnlock}) EXPECT_FALSE(ItemEnabled(archive, id)) << id;
  EXPECT_EQ(ListTexts(archive, kProgress), (Lines{"TAVRO List running..."}));
  EXPECT_FALSE(Click(archive, kDailyUnlock));
}

TEST_F(ArchiveDialogEndToEnd, ClientStationUnlocksRestoreServerWhichOpensTheServerDialog) {
  ASSERT_TRUE(Install(dir.path));
  LayOutBackupSet();
  WriteIni(inst.programs + "\\tvnet.ini", "TvNet", "ServerClient", "2");
  ASSERT_TRUE(Start());

  HWND archive = OpenArchive();
  ASSERT_NE(archive, nullptr);
  for (int id : {kDailyUnlock, kLogUnlock, kInfoUnlock, kRestoreServer}) EXPECT_FALSE(ItemEnabled(archive, id)) << id;
  EXPECT_TRUE(ItemEnabled(archive, kServerUnlock));
  EXPECT_TRUE(ListTexts(archive, kProgress).empty());
  ASSERT_TRUE(Click(archive, kServerUnlock));
  EXPECT_TRUE(ItemEnabled(archive, kRestoreServer));
  ASSERT_TRUE(Click(archive, kServerUnlock));
  EXPECT_FALSE(ItemEnabled(archive, kRestoreServer));
  ASSERT_TRUE(Click(archive, kServerUnlock));
  ASSERT_TRUE(Click(archive, kRestoreServer));

  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(archive); }));
  HWND server = WaitForServerDialog();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(GetWindow(server, GW_OWNER), panel);
  EXPECT_EQ(ItemText(server, 104), workDir);  // the ProgramDir less "\programs"
  EXPECT_EQ(ItemText(server, 106), workDir);
  ASSERT_TRUE(Click(server, 2));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(server); }));

  // The request was used up: the next archive closes back to the panel.
  archive = OpenArchive();
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(Click(archive, kExit));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(archive); }));
  // Answered by the panel's loop, or by the server dialog's had it opened.
  DWORD_PTR ignored = 0;
  ASSERT_TRUE(SendMessageTimeoutA(panel, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored));
  EXPECT_EQ(FindTopWindow("#32770", kServerCaption, tvstart.id), nullptr);
  EXPECT_EQ(PanelOf(tvstart.id), panel);
}

}  // namespace
