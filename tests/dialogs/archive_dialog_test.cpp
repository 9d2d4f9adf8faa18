// The archive dialog created from the real "DLG_BACKUP" template and driven
// with messages, over a prepared backup set in a fresh directory.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/archive_dialog.h"
#include "backup/account.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/outlets.h"
#include "platform/run_flags.h"
#include "res/resource.h"
#include "tests/dialogs/dialog_support.h"
#include "tests/support/test_support.h"

namespace {

// SetUp writes these eight names next to account.db, and the opening test expects that Info
// snapshot to be listed with "(full)". Each file holds its own name as content.
const char* const kStatusTables[] = {"status.db", "status.px", "tech.db",     "tech.px",
                                     "gprs.db",   "gprs.px",   "testmode.db", "testmode.px"};

// Real message boxes of the restore run, owned as the application owns them.
int BoxOwnedByArchive(int owner, const char* text, const char* caption, unsigned type) {
  return MessageBoxA(owner == kOwnerArchive ? ArchiveWindow() : nullptr, text, caption, type);
}

// Each test gets its own directory with a work tree and two backup targets. SetUp publishes the
// settings and builds the snapshots, the test opens the dialog, and TearDown removes the window
// before it resets the shared state. A test that needs other settings changes the member and calls
// Publish() before Open().
struct ArchiveDialogTest : ::testing::Test {
  TempDir root;
  std::string work, saveA, saveB;
  Settings settings;
  // Null while no window is open. Tests that destroy the dialog themselves set it back to null, so
  // TearDown does not destroy it again.
  HWND dialog = nullptr;

  void SetUp() override {
    ResetRunFlags();
    // With a zero quotient the stamps read as UTC. For example 1405948800 is 16272 whole days plus
    // 48000 seconds, which gives 2014.07.21 - 13:20:00.
    SetTimeZoneQuotient(0);
    // The paths are kept in one spelling because later checks compare list lines and control texts
    // with them character by character.
    work = Lower(root / "work");
    saveA = Lower(root / "save_a");
    saveB = Lower(root / "save_b");
    MakeDirs(work + "\\Programs");
    MakeDirs(work + "\\Data\\Log");
    MakeDirs(work + "\\Info");
    SetProgramDir(work + "\\Programs");

    settings.WorkDir = work;
    settings.ServerIniPath = work + "\\Programs\\vuduroda.ini";
    // The used slots are 0 and 3, with a gap between them, so the position in the list and the
    // slot number differ for the second target. A mix-up of the two would then show.
    settings.BackupTarget[0] = saveA;
    settings.BackupTarget[3] = saveB;
    settings.LastBackupTime = "1405948800";
    PublishSettings(settings);
    InstallArchiveOutlets();

    // Target 0: three daily snapshots, one log snapshot, one full Info snapshot.
    for (const char* stem : {"1405900000", "1405948800", "1405800000"}) DatabaseSnapshot(saveA, "Data\\LAST", stem);
    DatabaseSnapshot(saveA, "Data\\Log\\LAST", "1405948800");
    const std::string info = saveA + "\\Info\\LAST\\1405948800";
    MakeDirs(info);
    for (const char* name : kStatusTables) WriteFileBytes(info + "\\" + name, name);
    WriteFileBytes(info + "\\account.db", "account");
    // Target 3: one daily snapshot, nothing else.
    DatabaseSnapshot(saveB, "Data\\LAST", "1400000000");
    // Target 3 has an empty Log folder and no Info folder at all, so both ways of having no
    // snapshot are covered. Both must give an empty list.
    MakeDirs(saveB + "\\Data\\Log\\LAST");
  }

  void TearDown() override {
    // The window goes first, while the clock and the outlets it was opened with are still in
    // place. The resets after it keep one test's pinned time and boxes out of the next.
    if (dialog) DestroyWindow(dialog);
    PinLocalNow(nullptr);
    ResetOutlets();
    ResetRunFlags();
  }

  // Writes the .db and .mb pair of one snapshot. The stem is part of the content, so a restored
  // file tells which snapshot it came from and which of the two files it was.
  static void DatabaseSnapshot(const std::string& target, const char* below, const char* stem) {
    const std::string dir = target + "\\" + below;
    MakeDirs(dir);
    WriteFileBytes(dir + "\\" + stem + ".db", std::string("snap-db ") + stem);
    WriteFileBytes(dir + "\\" + stem + ".mb", std::string("snap-mb ") + stem);
  }

  void Publish() { PublishSettings(settings); }

  HWND Open() {
    // A modeless dialog is created, so the call returns at once and the test thread stays free to
    // send clicks and pump messages. A failed creation is recorded but does not stop the test.
    dialog = CreateDialogParamA(GetModuleHandleA(nullptr), "DLG_BACKUP", nullptr, ArchiveDialogProc, 0);
    EXPECT_TRUE(dialog) << "DLG_BACKUP could not be created: " << GetLastError();
    return dialog;
  }

  // IsWindowVisible is also FALSE for a handle that no longer exists, so this holds whether the
  // dialog was hidden or destroyed.
  bool Closed() const { return ArchiveWindow() == nullptr && !IsWindowVisible(dialog); }

  // A run has ended once its last line is a Complete or Incomplete line and
  // it has given the controls back.
  bool RunEnded() const {
    // The state is read from the dialog's own list, so an end line of an earlier run counts too. A
    // test that starts a second run must also check that the list has grown.
    const std::vector<std::string> lines = ListLines(dialog, IDC_ARC_PROGRESS);
    if (lines.empty()) return false;
    const std::string& last = lines.back();
    // Both texts are searched because "Database Incomplete" does not contain "Database Complete".
    // The words before them differ by kind, as in "Restore Log" and "Restore Daily", and are left
    // out of the search.
    const bool endLine = last.find("Database Complete") != std::string::npos ||
                         last.find("Database Incomplete") != std::string::npos;
    // The end line alone is not enough: the run may have written it and not yet given the controls
    // back, and a check of the buttons would then be too early.
    return endLine && !RestoreBusy() && ItemEnabled(dialog, IDC_ARC_EXIT);
  }

  // Live files of two days and a clock on 2014-07-22, so the newest daily
  // snapshot (2014-07-21) is of another day.
  void PrepareRestoreOfYesterday() {
    const SYSTEMTIME now = MakeTime(2014, 7, 22, 10, 0, 0);
    PinLocalNow(&now);
    WriteFileBytes(work + "\\Data\\20140722.db", "today-db");
    WriteFileBytes(work + "\\Data\\20140722.mb", "today-mb");
    WriteFileBytes(work + "\\Data\\20140721.db", "old-db");
    WriteFileBytes(work + "\\Data\\20140721.mb", "old-mb");
    // The tests find this box as a window, read its text and owner and answer it by message, so a
    // real box must come up. It has to be installed before the button is pressed.
    TheOutlets().MessageBox = BoxOwnedByArchive;
  }
  // The open dialog after the operator asked for yesterday's daily snapshot:
  // the run's question box, or nullptr when none came.
  HWND AskDailyRestoreOfYesterday() {
    PrepareRestoreOfYesterday();
    Open();
    Tick(dialog, IDC_ARC_DAILY_UNLOCK, true);
    // Press comes back while the question is still to come, since the run does not work on this
    // thread. If it did, the open box would hold up the test here.
    Press(dialog, IDC_ARC_DAILY_BACK);
    HWND box = nullptr;
    // The lambda stores each search result in box, so after a timeout it is null and the caller's
    // ASSERT_NE stops the test.
    PumpUntil([&] { return (box = FindBox("Restore Daily DataBase")) != nullptr; });
    return box;
  }
};

TEST_F(ArchiveDialogTest, OpensWithWorkDirLastBackupTimeAndNewestSnapshotsFirst) {
  Open();
  EXPECT_EQ(ItemText(dialog, IDC_ARC_WORKDIR), work);
  // The stored value stands first and its readable time follows the dash.
  EXPECT_EQ(ItemText(dialog, IDC_ARC_LASTTIME), "1405948800  -  2014.07.21 - 13:20:00");

  EXPECT_EQ(ComboEntries(dialog, IDC_ARC_TARGETS),
            (std::vector<std::string>{"[0] - " + saveA, "[3] - " + saveB}));
  EXPECT_EQ(ComboSelection(dialog, IDC_ARC_TARGETS), 0);
  // SetUp wrote the stamps as 1405900000, 1405948800, 1405800000. The expected order is neither
  // that nor ascending by name, so it must come from sorting newest first.
  EXPECT_EQ(ComboEntries(dialog, IDC_ARC_DAILY),
            (std::vector<std::string>{"1405948800.db  -  2014.07.21 - 13:20:00",
                                      "1405900000.db  -  2014.07.20 - 23:46:40",
                                      "1405800000.db  -  2014.07.19 - 20:00:00"}));
  EXPECT_EQ(ComboSelection(dialog, IDC_ARC_DAILY), 0);
  EXPECT_EQ(ComboEntries(dialog, IDC_ARC_LOG), (std::vector<std::string>{"1405948800.db  -  2014.07.21 - 13:20:00"}));
  // An Info snapshot is a folder named by its stamp, so this entry has no ".db", unlike the daily
  // and log entries.
  EXPECT_EQ(ComboEntries(dialog, IDC_ARC_INFO),
            (std::vector<std::string>{"1405948800  -  2014.07.21 - 13:20:00 (full)"}));

  // Restores are unlocked by their check boxes only; the server hand-over is
  // for client stations.
  for (int id : {IDC_ARC_DAILY_UNLOCK, IDC_ARC_LOG_UNLOCK, IDC_ARC_INFO_UNLOCK}) EXPECT_TRUE(ItemEnabled(dialog, id)) << id;
  for (int id : {IDC_ARC_DAILY_BACK, IDC_ARC_LOG_BACK, IDC_ARC_INFO_BACK, IDC_ARC_SERVER, IDC_ARC_SERVER_UNLOCK})
    EXPECT_FALSE(ItemEnabled(dialog, id)) << id;
  EXPECT_TRUE(ListLines(dialog, IDC_ARC_PROGRESS).empty());
}

TEST_F(ArchiveDialogTest, HeadingsAreBoldAndTheValuesAreNot) {
  Open();
  for (int id : {IDC_ARC_HEAD_WORK, IDC_ARC_HEAD_LASTTIME, IDC_ARC_HEAD_TARGET, IDC_ARC_HEAD_DAILY, IDC_ARC_HEAD_LOG,
                 IDC_ARC_HEAD_INFO}) {
    const LOGFONTA font = ItemFont(dialog, id);
    EXPECT_EQ(font.lfWeight, FW_BOLD) << id;
    // A positive lfHeight is a cell height and a negative one a character height, so a font made
    // with -13 would fail here.
    EXPECT_EQ(font.lfHeight, 13) << id;
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif") << id;
  }
  // Anything below 700 passes, because the test only cares that values are lighter than headings.
  for (int id : {IDC_ARC_WORKDIR, IDC_ARC_LASTTIME}) EXPECT_LT(ItemFont(dialog, id).lfWeight, FW_BOLD) << id;
}

TEST_F(ArchiveDialogTest, EmptyLastBackupTimeShowsTheTimeOfTheValueZero) {
  settings.LastBackupTime.clear();
  Publish();
  Open();
  // The text starts with the separator because the value before it is empty, and the time shown is
  // that of stamp 0.
  EXPECT_EQ(ItemText(dialog, IDC_ARC_LASTTIME), "  -  1970.01.01 - 00:00:00");
}

TEST_F(ArchiveDialogTest, ChoosingAnotherTargetRefillsTheSnapshotLists) {
  Open();
  // CB_SETCURSEL moves the selection without any notification, so the test has to send the ones an
  // operator's choice would cause.
  SendDlgItemMessageA(dialog, IDC_ARC_TARGETS, CB_SETCURSEL, 1, 0);
  // Only the accepted selection counts; moving through the list does not.
  Notify(dialog, IDC_ARC_TARGETS, CBN_SELCHANGE);
  // Three entries means the list still belongs to target 0. A refill for target 3 would leave one.
  EXPECT_EQ(ComboEntries(dialog, IDC_ARC_DAILY).size(), 3u);

  Notify(dialog, IDC_ARC_TARGETS, CBN_SELENDOK);
  EXPECT_EQ(ComboEntries(dialog, IDC_ARC_DAILY), (std::vector<std::string>{"1400000000.db  -  2014.05.13 - 16:53:20"}));
  EXPECT_EQ(ComboSelection(dialog, IDC_ARC_DAILY), 0);
  EXPECT_TRUE(ComboEntries(dialog, IDC_ARC_LOG).empty());
  EXPECT_TRUE(ComboEntries(dialog, IDC_ARC_INFO).empty());

  // Going back proves that the lists are cleared before they are filled: appending to target 3's
  // one daily entry would give 4 instead of 3.
  SendDlgItemMessageA(dialog, IDC_ARC_TARGETS, CB_SETCURSEL, 0, 0);
  Notify(dialog, IDC_ARC_TARGETS, CBN_SELENDOK);
  EXPECT_EQ(ComboEntries(dialog, IDC_ARC_DAILY).size(), 3u);
  EXPECT_EQ(ComboEntries(dialog, IDC_ARC_LOG).size(), 1u);
}

TEST_F(ArchiveDialogTest, EachCheckBoxUnlocksOnlyItsCopyBackButton) {
  struct Pair {
    int box;
    int button;
  };
  const Pair pairs[] = {{IDC_ARC_DAILY_UNLOCK, IDC_ARC_DAILY_BACK},
                        {IDC_ARC_LOG_UNLOCK, IDC_ARC_LOG_BACK},
                        {IDC_ARC_INFO_UNLOCK, IDC_ARC_INFO_BACK}};
  Open();
  for (const Pair& p : pairs) {
    Tick(dialog, p.box, true);
    // With one box ticked all three buttons are checked. For the daily box this expects its own
    // button enabled and the log and info buttons disabled. The box is cleared again before the
    // next pair.
    for (const Pair& other : pairs) EXPECT_EQ(ItemEnabled(dialog, other.button), other.box == p.box) << p.box;
    Tick(dialog, p.box, false);
    EXPECT_FALSE(ItemEnabled(dialog, p.button)) << p.box;
  }
}

TEST_F(ArchiveDialogTest, RunningSuiteProgramsLockTheRestoresAndAreListed) {
  struct Case {
    unsigned mask;
    std::vector<std::string> lines;
  };
  // Bit 2 stands for ZorEz and bit 4 for List, which leaves bit 1 for DoR in the mask 7. The lines
  // come in rising bit order, and any set bit locks all three restores.
  const Case cases[] = {
      {0, {}},
      {4, {"TAVRO List running..."}},
      {2, {"TAVRO ZorEz running..."}},
      {7, {"TAVRO DoR running...", "TAVRO ZorEz running...", "TAVRO List running..."}},
  };
  for (const Case& c : cases) {
    // The mask has to be set before Open(), since the lines are expected right after creation,
    // with no messages pumped in between. Each case therefore gets a fresh dialog.
    SetActivityMask(c.mask);
    Open();
    EXPECT_EQ(ListLines(dialog, IDC_ARC_PROGRESS), c.lines) << c.mask;
    for (int id : {IDC_ARC_DAILY_UNLOCK, IDC_ARC_LOG_UNLOCK, IDC_ARC_INFO_UNLOCK})
      EXPECT_EQ(ItemEnabled(dialog, id), c.mask == 0) << c.mask << " " << id;
    DestroyWindow(dialog);
    dialog = nullptr;
  }
}

TEST_F(ArchiveDialogTest, ClientStationHandsOverToTheServerDialog) {
  // The value 2 makes this a client station. It reverses the opening state: the three restores are
  // locked and the server check box is free.
  settings.ServerClient = 2;
  Publish();
  Open();
  for (int id : {IDC_ARC_DAILY_UNLOCK, IDC_ARC_LOG_UNLOCK, IDC_ARC_INFO_UNLOCK}) EXPECT_FALSE(ItemEnabled(dialog, id)) << id;
  ASSERT_TRUE(ItemEnabled(dialog, IDC_ARC_SERVER_UNLOCK));
  EXPECT_FALSE(ItemEnabled(dialog, IDC_ARC_SERVER));

  Tick(dialog, IDC_ARC_SERVER_UNLOCK, true);
  EXPECT_TRUE(ItemEnabled(dialog, IDC_ARC_SERVER));
  Tick(dialog, IDC_ARC_SERVER_UNLOCK, false);
  EXPECT_FALSE(ItemEnabled(dialog, IDC_ARC_SERVER));

  Tick(dialog, IDC_ARC_SERVER_UNLOCK, true);
  // The request must come from the press and not from the tick, so it is checked on both sides of
  // the press.
  EXPECT_FALSE(RestoreServerRequested());
  Press(dialog, IDC_ARC_SERVER);
  EXPECT_TRUE(RestoreServerRequested());
  EXPECT_TRUE(Closed());
}

TEST_F(ArchiveDialogTest, RestoreServerCannotBeUnlockedOnAStandAloneStation) {
  Open();
  EXPECT_FALSE(ItemEnabled(dialog, IDC_ARC_SERVER_UNLOCK));
  // Even a tick forced onto the disabled check box unlocks nothing.
  SendDlgItemMessageA(dialog, IDC_ARC_SERVER_UNLOCK, BM_SETCHECK, BST_CHECKED, 0);
  // Notify is used because Tick would fail on a disabled check box and never reach the dialog's
  // handler.
  Notify(dialog, IDC_ARC_SERVER_UNLOCK, BN_CLICKED);
  EXPECT_FALSE(ItemEnabled(dialog, IDC_ARC_SERVER));
}

TEST_F(ArchiveDialogTest, CopyBackWithAnEmptyListStartsNoRun) {
  Open();
  // The second entry is target 3, which has a daily snapshot but none for Log or Info. Those are
  // the two buttons pressed here.
  SendDlgItemMessageA(dialog, IDC_ARC_TARGETS, CB_SETCURSEL, 1, 0);
  Notify(dialog, IDC_ARC_TARGETS, CBN_SELENDOK);
  ASSERT_TRUE(ComboEntries(dialog, IDC_ARC_LOG).empty());
  Tick(dialog, IDC_ARC_LOG_UNLOCK, true);
  Press(dialog, IDC_ARC_LOG_BACK);
  Tick(dialog, IDC_ARC_INFO_UNLOCK, true);
  Press(dialog, IDC_ARC_INFO_BACK);
  // There is no event to wait for when nothing should happen. Fifty rounds of at most 10 ms give a
  // wrongly started run up to about half a second to show.
  PumpFor(50);
  EXPECT_TRUE(ListLines(dialog, IDC_ARC_PROGRESS).empty());
  EXPECT_FALSE(RestoreBusy());
  // No run took the buttons: they are still unlocked.
  EXPECT_TRUE(ItemEnabled(dialog, IDC_ARC_LOG_BACK));
  EXPECT_TRUE(ItemEnabled(dialog, IDC_ARC_INFO_BACK));
  EXPECT_FALSE(DirExists(work + "\\Error"));
}

TEST_F(ArchiveDialogTest, DailyRestoreOfAnotherDayAsksInTheDialogAndRestoresOnYes) {
  HWND box = AskDailyRestoreOfYesterday();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(BoxText(box), "Selected file date: 2014.07.21\nCurrent date: 2014.07.22\n\nContinue?");
  // The owner must be the dialog, so that the question stays in front of it and blocks it as a
  // modal box does.
  EXPECT_EQ(GetWindow(box, GW_OWNER), dialog);
  // While the question is open the run holds the dialog's controls.
  EXPECT_FALSE(ItemEnabled(dialog, IDC_ARC_DAILY_BACK));
  EXPECT_FALSE(ItemChecked(dialog, IDC_ARC_DAILY_UNLOCK));
  EXPECT_FALSE(ItemEnabled(dialog, IDC_ARC_CREATE));
  // The answer is posted, not sent, because the box belongs to the run's thread and the test
  // should go straight on to pumping.
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDYES)));

  ASSERT_TRUE(PumpUntil([&] { return RunEnded(); }));
  const std::vector<std::string> lines = ListLines(dialog, IDC_ARC_PROGRESS);
  // Stops the test before the fixed indexes below could reach past the end of a short list.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "2014.07.22 - 10:00:00 >> Daily Database Restore... (Please Wait)");
  EXPECT_EQ(lines[2], ">> Create backup from main DATA directory to ERROR directory");
  EXPECT_EQ(lines.back(), ">> Restore Daily Database Complete");
  // The newest line is selected, so the list stays scrolled to it. With 10 lines the selection
  // would be index 9.
  EXPECT_EQ(ListSelection(dialog, IDC_ARC_PROGRESS), static_cast<int>(lines.size()) - 1);
  const std::string restored = "Copy " + saveA + "\\Data\\LAST\\1405948800.db";
  EXPECT_NE(std::find(lines.begin(), lines.end(), restored), lines.end());

  // The snapshot replaced the files named after its own date; today's files
  // stayed and were saved first.
  EXPECT_EQ(ReadFileBytes(work + "\\Data\\20140721.db"), "snap-db 1405948800");
  EXPECT_EQ(ReadFileBytes(work + "\\Data\\20140721.mb"), "snap-mb 1405948800");
  EXPECT_EQ(ReadFileBytes(work + "\\Data\\20140722.db"), "today-db");
  // The folder names come from the pinned clock: 2014-07-22 at 10:00:00 gives "20140722" and
  // "100000 - DATA".
  const std::string errDir = work + "\\Error\\20140722\\100000 - DATA";
  EXPECT_EQ(ReadFileBytes(errDir + "\\20140722.db"), "today-db");
  EXPECT_EQ(ReadFileBytes(errDir + "\\20140722.mb"), "today-mb");
  // Four is the least there can be: today's two files saved to the error directory and the two
  // files of the snapshot copied back.
  EXPECT_GE(CountLogEntries(Paths().RestoreLogPath, "Copy "), 4);

  // Controls are given back, but the next restore needs a fresh tick.
  for (int id : {IDC_ARC_EXIT, IDC_ARC_CREATE, IDC_ARC_DAILY_UNLOCK, IDC_ARC_LOG_UNLOCK, IDC_ARC_INFO_UNLOCK})
    EXPECT_TRUE(ItemEnabled(dialog, id)) << id;
  EXPECT_FALSE(ItemChecked(dialog, IDC_ARC_DAILY_UNLOCK));
  EXPECT_FALSE(ItemEnabled(dialog, IDC_ARC_DAILY_BACK));
}

// The dialog hands each kind its own list's stem and the slot of the chosen
// target (slot 3 is the list's second entry).
TEST_F(ArchiveDialogTest, EachCopyBackButtonRestoresItsOwnListsSnapshotOfTheChosenTarget) {
  const SYSTEMTIME now = MakeTime(2014, 7, 22, 11, 0, 0);
  PinLocalNow(&now);
  OutletRecorder boxes;
  InstallArchiveOutlets();
  // 1405000000 falls on 2014-07-10, so this log snapshot belongs to the month file 201407, which
  // is the live file it must replace.
  DatabaseSnapshot(saveB, "Data\\Log\\LAST", "1405000000");
  const std::string info = saveB + "\\Info\\LAST\\1405000000";
  MakeDirs(info);
  for (const char* name : StatusInfoFiles) WriteFileBytes(info + "\\" + name, std::string("snap ") + name);
  for (const char* name : FullInfoFiles) WriteFileBytes(info + "\\" + name, std::string("snap ") + name);
  WriteFileBytes(work + "\\Data\\Log\\201407.db", "live-db");
  WriteFileBytes(work + "\\Data\\Log\\201407.mb", "live-mb");

  struct Case {
    int unlock, button;
    const char* endLine;
    const char* restored;  // below the WorkDir
    const char* content;
  };
  const Case cases[] = {
      {IDC_ARC_LOG_UNLOCK, IDC_ARC_LOG_BACK, ">> Restore Log Database Complete", "Data\\Log\\201407.db",
       "snap-db 1405000000"},
      {IDC_ARC_INFO_UNLOCK, IDC_ARC_INFO_BACK, ">> Restore INFO Database Complete", "Info\\gps.ini", "snap gps.ini"},
  };
  Open();
  SendDlgItemMessageA(dialog, IDC_ARC_TARGETS, CB_SETCURSEL, 1, 0);
  Notify(dialog, IDC_ARC_TARGETS, CBN_SELENDOK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endLine);
    // The second run starts with the first run's end line still last in the list. Without this
    // count RunEnded() could hold before the new run had written anything.
    const size_t before = ListLines(dialog, IDC_ARC_PROGRESS).size();
    Tick(dialog, c.unlock, true);
    Press(dialog, c.button);
    ASSERT_TRUE(PumpUntil([&] { return ListLines(dialog, IDC_ARC_PROGRESS).size() > before && RunEnded(); }));
    EXPECT_EQ(ListLines(dialog, IDC_ARC_PROGRESS).back(), c.endLine);
    EXPECT_EQ(ReadFileBytes(work + "\\" + c.restored), c.content);
  }
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ArchiveDialogTest, DialogStaysOpenUntilTheRestoreRunHasEnded) {
  HWND box = AskDailyRestoreOfYesterday();
  ASSERT_NE(box, nullptr);

  // Escape, Enter and "Restore Server" while the question waits: the dialog
  // stays, so the operator answers it there and sees how the run ends.
  Notify(dialog, IDCANCEL, BN_CLICKED);
  // Notify sends the command whether or not the control is enabled, so these commands reach the
  // handler even while the run holds the controls.
  Notify(dialog, IDOK, BN_CLICKED);
  Notify(dialog, IDC_ARC_SERVER, BN_CLICKED);
  EXPECT_EQ(ArchiveWindow(), dialog);
  EXPECT_FALSE(RestoreServerRequested());

  // The question comes before any file is touched. After No the old files are unchanged and not
  // even the error directory exists.
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO)));
  ASSERT_TRUE(PumpUntil([&] { return RunEnded(); }));
  EXPECT_EQ(ListLines(dialog, IDC_ARC_PROGRESS).back(), ">> Restore Daily Database Incomplete");
  EXPECT_EQ(ReadFileBytes(work + "\\Data\\20140721.db"), "old-db");
  EXPECT_FALSE(DirExists(work + "\\Error"));

  Press(dialog, IDC_ARC_EXIT);
  EXPECT_TRUE(Closed());
}

TEST_F(ArchiveDialogTest, CreateBackupStartsARunOnlyWhileThePanelIsFree) {
  OutletRecorder recorder;
  InstallArchiveOutlets();
  WriteIni(Paths().MainIniPath, "Directory", "Dir", work.c_str());
  WriteIni(Paths().MainIniPath, "Directory", "Backup", saveA.c_str());
  WriteIni(Paths().MainIniPath, "System5", "FreeDiskSpaceError", "0");
  WriteFileBytes(work + "\\Data\\20140722.db", "today-db");
  // This is the time the finished run must leave in LastBackupTime, so the stamp checked at the
  // end can only come from this run.
  SetClockTime(1406000000);
  Open();

  SetPanelBusy(true);
  // The button is still enabled while the panel is busy, or Press would fail. The refusal
  // therefore has to come from the handler.
  Press(dialog, IDC_ARC_CREATE);
  PumpFor(50);
  EXPECT_FALSE(BackupBusy());
  // ReadIni gives "<missing>" for an absent key, which keeps it apart from a key with an empty
  // value.
  EXPECT_EQ(ReadIni(Paths().MainIniPath, "System5", "LastBackupTime"), "<missing>");

  SetPanelBusy(false);
  Press(dialog, IDC_ARC_CREATE);
  // Both conditions are needed. BackupBusy() alone could be false before the run has started, and
  // the key alone could be there before the run has ended.
  ASSERT_TRUE(PumpUntil([&] {
    return ReadIni(Paths().MainIniPath, "System5", "LastBackupTime") != "<missing>" && !BackupBusy();
  }));
  EXPECT_EQ(ReadIni(Paths().MainIniPath, "System5", "LastBackupTime"), "1406000000");
  EXPECT_EQ(ReadFileBytes(saveA + "\\Data\\20140722.db"), "today-db");
}

}  // namespace
