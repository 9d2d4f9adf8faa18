// The server copy-back dialog created from the real "DLG_RESTORE_SERVER"
// template, on 2014-07-22, copying from a client tree into a server tree.
#include <gtest/gtest.h>

#include "app/server_dialog.h"
#include "backup/account.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/outlets.h"
#include "platform/run_flags.h"
#include "res/resource.h"
#include "restore/server_copyback.h"
#include "tests/dialogs/dialog_support.h"
#include "tests/support/test_support.h"

namespace {

constexpr char kFree[] = "You can Copy back database to Server!";
constexpr char kBusy[] = "TAVRO DoR running on Server. Please close it.";

// Builds a client tree full of files and a nearly empty server tree. Each file's content names its
// origin, so a test can tell a copied file from one that was on the server before. Settings
// changed by a test must be published again before Open().
struct ServerCopyBackTest : ::testing::Test {
  TempDir root;
  std::string client, server, serverIni;
  Settings settings;
  // Records the message boxes instead of showing them, so a press that ends in an error does not
  // wait for an answer. Each test starts with an empty record.
  OutletRecorder outlets;
  HWND dialog = nullptr;

  void SetUp() override {
    ResetRunFlags();
    // The pinned day decides which files are copied: the daily pair 20140722 and the log pair
    // 201407.
    const SYSTEMTIME day = MakeTime(2014, 7, 22, 9, 30, 0);
    PinLocalNow(&day);
    client = Lower(root / "client");
    server = Lower(root / "server");
    MakeDirs(client + "\\Programs");
    SetProgramDir(client + "\\Programs");
    // This key tells success from failure in the tests: a full copy empties it, and a failed one
    // leaves the date.
    WriteIni(Paths().MainIniPath, "System5", "SerialPortActive", "20140722");

    for (const char* dir : {"\\Programs", "\\Data\\Log", "\\Info"}) MakeDirs(server + dir);
    serverIni = server + "\\Programs\\vuduroda.ini";
    // "0" means the main program is stopped on the server and "1" that it is running.
    WriteIni(serverIni, "System5", "VudurOdAActive", "0");

    // WorkDir points at the server tree. The client root is not a setting but comes from the
    // program directory, so "client\Programs" gives "client".
    settings.WorkDir = server;
    settings.ServerIniPath = serverIni;
    settings.ServerClient = 2;
    PublishSettings(settings);

    MakeDirs(client + "\\Data\\Log");
    MakeDirs(client + "\\Info");
    for (const char* name : {"Data\\20140722.DB", "Data\\20140722.MB", "Data\\Log\\201407.DB", "Data\\Log\\201407.MB"})
      WriteFileBytes(client + "\\" + name, std::string("client ") + name);
    for (const char* name : StatusInfoFiles) WriteFileBytes(client + "\\Info\\" + name, std::string("client ") + name);
    for (const char* name : FullInfoFiles) WriteFileBytes(client + "\\Info\\" + name, std::string("client ") + name);
  }

  void TearDown() override {
    if (dialog) DestroyWindow(dialog);
    PinLocalNow(nullptr);
    ResetRunFlags();
  }

  HWND Open() {
    dialog = CreateDialogParamA(GetModuleHandleA(nullptr), "DLG_RESTORE_SERVER", nullptr, ServerRestoreDialogProc, 0);
    EXPECT_TRUE(dialog) << "DLG_RESTORE_SERVER could not be created: " << GetLastError();
    return dialog;
  }

  // The first poll finds the server's main program stopped; the operator
  // ticks the check box and presses "Restore Server".
  void OpenAndCopyBack() {
    Open();
    // The poll must come first: until it has found the server free the check box is disabled, and
    // Tick would fail.
    PollServerMain(dialog);
    Tick(dialog, IDC_SRV_UNLOCK, true);
    // The copy is done inside this call. The tests check files, boxes and status right after it
    // without pumping.
    Press(dialog, IDC_SRV_RESTORE);
  }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const RecordedBox& box : outlets.boxes) texts.push_back(box.text);
    return texts;
  }

  // SetUp leaves the server's Info folder empty, so every name found there was copied.
  int CopiedInfoFiles() const { return static_cast<int>(ListNames(server + "\\Info").size()); }
};

TEST_F(ServerCopyBackTest, OpensWithClientRootAndWorkDirLockedUntilThePollFindsTheServerFree) {
  Open();
  EXPECT_EQ(ItemText(dialog, IDC_SRV_SOURCE), client);
  EXPECT_EQ(ItemText(dialog, IDC_SRV_DEST), server);
  for (int id : {IDC_SRV_HEAD_SOURCE, IDC_SRV_HEAD_DEST}) {
    EXPECT_EQ(ItemFont(dialog, id).lfWeight, FW_BOLD) << id;
    EXPECT_STREQ(ItemFont(dialog, id).lfFaceName, "MS Sans Serif") << id;
  }
  EXPECT_LT(ItemFont(dialog, IDC_SRV_SOURCE).lfWeight, FW_BOLD);
  // Two buttons share this id, and a lookup by id reaches the first of them.
  EXPECT_TRUE(ItemChecked(dialog, IDC_SRV_OPTION));
  EXPECT_FALSE(ItemEnabled(dialog, IDC_SRV_UNLOCK));
  EXPECT_FALSE(ItemEnabled(dialog, IDC_SRV_RESTORE));
  EXPECT_EQ(ItemText(dialog, IDC_SRV_STATUS), "");

  PollServerMain(dialog);
  EXPECT_TRUE(ItemEnabled(dialog, IDC_SRV_UNLOCK));
  EXPECT_EQ(ItemText(dialog, IDC_SRV_STATUS), kFree);
  // The poll frees only the check box. The restore button needs the operator's tick as well.
  EXPECT_FALSE(ItemEnabled(dialog, IDC_SRV_RESTORE));
  Tick(dialog, IDC_SRV_UNLOCK, true);
  EXPECT_TRUE(ItemEnabled(dialog, IDC_SRV_RESTORE));
  Tick(dialog, IDC_SRV_UNLOCK, false);
  EXPECT_FALSE(ItemEnabled(dialog, IDC_SRV_RESTORE));
}

TEST_F(ServerCopyBackTest, TheRealTimerPollsTheServer) {
  Open();
  // No poll is called here. The status can change only if the dialog's own timer message arrives
  // through the pump.
  ASSERT_TRUE(PumpUntil([&] { return ItemText(dialog, IDC_SRV_STATUS) == kFree; }));
  EXPECT_TRUE(ItemEnabled(dialog, IDC_SRV_UNLOCK));
}

TEST_F(ServerCopyBackTest, WithAllFilesTheServerReceivesTodaysDatabasesAndTheAccountFiles) {
  // An older file under the target name must be overwritten, not kept or taken as a failure.
  WriteFileBytes(server + "\\Data\\00140722.DB", "old server copy");
  OpenAndCopyBack();

  // The server's names have "00" in place of the century: 20140722 becomes 00140722 and 201407
  // becomes 001407. The pattern "*.?B" takes in DB and MB files and leaves out the Log folder.
  EXPECT_EQ(ListNames(server + "\\Data", "*.?B"), (std::vector<std::string>{"00140722.DB", "00140722.MB"}));
  EXPECT_EQ(ListNames(server + "\\Data\\Log"), (std::vector<std::string>{"001407.DB", "001407.MB"}));
  EXPECT_EQ(ReadFileBytes(server + "\\Data\\00140722.DB"), "client Data\\20140722.DB");
  EXPECT_EQ(ReadFileBytes(server + "\\Data\\Log\\001407.MB"), "client Data\\Log\\201407.MB");
  EXPECT_EQ(CopiedInfoFiles(), 24);
  EXPECT_EQ(ReadFileBytes(server + "\\Info\\patrol.ini"), "client patrol.ini");

  // 2 daily files, 2 log files and 24 Info files make 28 copies.
  EXPECT_EQ(CountLogEntries(Paths().RestoreLogPath, "Copy "), 28);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ItemText(dialog, IDC_SRV_STATUS), "Successful database copy back");
  // The key stays, with nothing after the equals sign.
  EXPECT_EQ(ReadIni(Paths().MainIniPath, "System5", "SerialPortActive"), "");
  EXPECT_NE(ReadFileBytes(Paths().MainIniPath).find("SerialPortActive=\r\n"), std::string::npos);

  EXPECT_TRUE(ItemEnabled(dialog, IDC_SRV_EXIT));
  EXPECT_TRUE(ItemEnabled(dialog, IDC_SRV_UNLOCK));
  // The tick is cleared after a copy, so a second one needs a new decision by the operator.
  EXPECT_FALSE(ItemChecked(dialog, IDC_SRV_UNLOCK));
  EXPECT_FALSE(ItemEnabled(dialog, IDC_SRV_RESTORE));
}

TEST_F(ServerCopyBackTest, AMissingSourceFailsItsStepAndTheOtherStepsStillRun) {
  struct Case {
    const char* missing;  // below the client root
    const char* box;
    std::vector<std::string> absent;  // below the server WorkDir
    int infoFiles;
  };
  // The cases show that a step stops at its first failure. Without the daily DB its MB is not
  // copied either, while without the log MB its DB is already there. Without gps.ini the Info step
  // also leaves out patrol.ini, so 24 becomes 22.
  const Case cases[] = {
      {"Data\\20140722.DB", "Error - Daily database restore", {"Data\\00140722.DB", "Data\\00140722.MB"}, 24},
      {"Data\\Log\\201407.MB", "Error - LOG database of Server", {"Data\\Log\\001407.MB"}, 24},
      {"Info\\gps.ini", "Error - INFO database of Server", {"Info\\gps.ini", "Info\\patrol.ini"}, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    const std::string missing = client + "\\" + c.missing;
    // The content is kept so that the file can be put back and the next case again has just one
    // missing source.
    const std::string kept = ReadFileBytes(missing);
    DeleteFileA(missing.c_str());
    outlets.boxes.clear();

    OpenAndCopyBack();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{c.box}));
    EXPECT_EQ(ItemText(dialog, IDC_SRV_STATUS), "Error - Copy back database");
    // One failed step is enough to keep the date, even though the other steps copied their files.
    EXPECT_EQ(ReadIni(Paths().MainIniPath, "System5", "SerialPortActive"), "20140722");
    for (const std::string& name : c.absent) EXPECT_FALSE(FileExists(server + "\\" + name)) << name;
    EXPECT_EQ(CopiedInfoFiles(), c.infoFiles);
    // Holds in all three cases: the log step runs after a daily failure, and its DB is copied
    // before its MB is looked for.
    EXPECT_TRUE(FileExists(server + "\\Data\\Log\\001407.DB"));

    DestroyWindow(dialog);
    dialog = nullptr;
    WriteFileBytes(missing, kept);
    // The server folders are emptied, or files from this case would pass for copies made in the
    // next one.
    RemoveTree(server + "\\Data");
    RemoveTree(server + "\\Info");
    MakeDirs(server + "\\Data\\Log");
    MakeDirs(server + "\\Info");
  }
}

TEST_F(ServerCopyBackTest, AFailingCopyIsReportedAndKeepsTheServersFile) {
  const std::string inUse = server + "\\Data\\00140722.DB";
  WriteFileBytes(inUse, "server copy");
  {
    // The holder lives only in this block, so the file is released again before its content is
    // read below.
    FileHolder holder(inUse);
    ASSERT_TRUE(holder.held);
    OpenAndCopyBack();
  }
  // The failed copy reports itself first, and then the step it belongs to reports. The 32 in the
  // first caption is the Windows code for a sharing violation.
  ASSERT_EQ(outlets.boxes.size(), 2u);
  // Held open by the server's program: the cause the operator needs to see.
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Restore - Copy DATA File (32)");
  EXPECT_EQ(outlets.boxes[1].text, "Error - Daily database restore");
  EXPECT_EQ(outlets.boxes[1].caption, "TAVRO Start - Server Restore");
  EXPECT_EQ(ReadFileBytes(inUse), "server copy");
  // The MB file is not tried once the DB file has failed, so the server does not get half of a new
  // pair. The Info step still runs in full.
  EXPECT_FALSE(FileExists(server + "\\Data\\00140722.MB"));
  EXPECT_NE(ReadFileBytes(Paths().BackupLogPath).find("Restore - Copy DATA File"), std::string::npos);
  EXPECT_EQ(CopiedInfoFiles(), 24);
  EXPECT_EQ(ItemText(dialog, IDC_SRV_STATUS), "Error - Copy back database");
}

TEST_F(ServerCopyBackTest, UnreachableServerIniKeepsTheCheckBoxLocked) {
  settings.ServerIniPath = root / "nowhere\\Programs\\vuduroda.ini";
  PublishSettings(settings);
  Open();
  PollServerMain(dialog);
  // A server whose ini cannot be reached is treated like one with the main program running, since
  // its state is unknown.
  EXPECT_FALSE(ItemEnabled(dialog, IDC_SRV_UNLOCK));
  EXPECT_EQ(ItemText(dialog, IDC_SRV_STATUS), kBusy);
}

TEST_F(ServerCopyBackTest, ServerMainProgramStartingAfterTheTickBlocksTheCopy) {
  Open();
  PollServerMain(dialog);
  Tick(dialog, IDC_SRV_UNLOCK, true);
  WriteIni(serverIni, "System5", "VudurOdAActive", "1");
  PollServerMain(dialog);
  // The poll locks the check box but leaves the tick and the restore button as they are. The press
  // below therefore gets through, and the click has to test the server again.
  EXPECT_FALSE(ItemEnabled(dialog, IDC_SRV_UNLOCK));
  EXPECT_TRUE(ItemChecked(dialog, IDC_SRV_UNLOCK));
  EXPECT_EQ(ItemText(dialog, IDC_SRV_STATUS), kBusy);

  Press(dialog, IDC_SRV_RESTORE);
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].owner, kOwnerServer);
  EXPECT_EQ(outlets.boxes[0].text, "TAVRO DoR is running. Please close before copy back database to Server");
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Server Restore");
  EXPECT_EQ(outlets.boxes[0].type, static_cast<unsigned>(MB_OK | MB_ICONWARNING | MB_TOPMOST));
  EXPECT_TRUE(ListNames(server + "\\Data", "*.?B").empty());
  EXPECT_EQ(CopiedInfoFiles(), 0);
  // A refusal is not a finished copy: the button stays enabled, so the operator can close the
  // program and press again.
  EXPECT_TRUE(ItemEnabled(dialog, IDC_SRV_RESTORE));
}

// Each way of losing the value must end in the same refusal. An absent file, an absent key and an
// empty value must not be read as "0".
TEST_F(ServerCopyBackTest, AServerIniThatCannotBeReadAtTheClickCountsAsARunningMainProgram) {
  const std::string moved = serverIni + ".away";
  for (const char* how : {"gone", "key missing", "value cut after ="}) {
    SCOPED_TRACE(how);
    outlets.boxes.clear();
    WriteIni(serverIni, "System5", "VudurOdAActive", "0");
    Open();
    // The ini is still whole at this point and says "0", so the check box is freed and only the
    // later check at the click can stop the copy.
    PollServerMain(dialog);
    Tick(dialog, IDC_SRV_UNLOCK, true);
    // Between the poll and the click the server's ini goes, or is caught
    // between two writes without its key.
    // Or is caught in the middle of a save in place, its value cut short.
    const std::string what = how;
    if (what == "gone") {
      ASSERT_TRUE(MoveFileExA(serverIni.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING));
    } else if (what == "key missing") {
      WriteFileBytes(serverIni, "[System5]\r\n");
    } else {
      WriteFileBytes(serverIni, "[System5]\r\nVudurOdAActive=");
    }
    Press(dialog, IDC_SRV_RESTORE);
    ASSERT_EQ(outlets.boxes.size(), 1u);
    EXPECT_EQ(outlets.boxes[0].text, "TAVRO DoR is running. Please close before copy back database to Server");
    EXPECT_TRUE(ListNames(server + "\\Data", "*.?B").empty());
    EXPECT_EQ(CopiedInfoFiles(), 0);
    // Only the first case moves the file away. The other two damage it in place, and the WriteIni
    // at the top of the loop sets the key again.
    if (FileExists(moved)) MoveFileExA(moved.c_str(), serverIni.c_str(), MOVEFILE_REPLACE_EXISTING);
    DestroyWindow(dialog);
    dialog = nullptr;
  }
}

TEST_F(ServerCopyBackTest, NothingHappensUnlessTheStationIsAClient) {
  settings.ServerClient = 0;
  PublishSettings(settings);
  // The poll does not depend on the station kind, so the check box and button can be used as on a
  // client. The click itself then does nothing: no box, no copy, and the status keeps the poll's
  // text.
  OpenAndCopyBack();
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_TRUE(ListNames(server + "\\Data", "*.?B").empty());
  EXPECT_EQ(CopiedInfoFiles(), 0);
  EXPECT_EQ(ItemText(dialog, IDC_SRV_STATUS), kFree);
  EXPECT_TRUE(ItemEnabled(dialog, IDC_SRV_RESTORE));
}

TEST_F(ServerCopyBackTest, AShortProgramDirGivesNoClientRootAndCopiesNothing) {
  // This directory is too short to give a client root, so there is no source to copy from. The
  // server side is still fine, and the poll frees the check box as usual.
  SetProgramDir("c:\\tvs");
  EXPECT_EQ(ClientRoot(), "");
  OpenAndCopyBack();
  EXPECT_EQ(ItemText(dialog, IDC_SRV_SOURCE), "");
  EXPECT_EQ(ItemText(dialog, IDC_SRV_STATUS), "Error - No Client directory. Nothing copied.");
  // Unlike the refusal for a running main program, this outcome clears the tick and locks the
  // button again, and it is told in the status line without a box.
  EXPECT_FALSE(ItemEnabled(dialog, IDC_SRV_RESTORE));
  EXPECT_FALSE(ItemChecked(dialog, IDC_SRV_UNLOCK));
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_TRUE(ListNames(server + "\\Data", "*.?B").empty());
  EXPECT_EQ(CopiedInfoFiles(), 0);
}

TEST_F(ServerCopyBackTest, TheOptionButtonsChangeNothingInWhatIsCopied) {
  Open();
  // Both option buttons carry id 108; the second is disabled.
  std::vector<HWND> options;
  // GetDlgItem gives only the first control with an id, so the children are walked to find both.
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (GetDlgCtrlID(child) == IDC_SRV_OPTION) options.push_back(child);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_TRUE(IsWindowEnabled(options[0]));
  EXPECT_FALSE(IsWindowEnabled(options[1]));
  // The marks are set to the opposite of the opening state, past the disabled second button, and
  // the result must still be the full copy.
  SendMessageA(options[0], BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageA(options[1], BM_SETCHECK, BST_CHECKED, 0);
  Notify(dialog, IDC_SRV_OPTION, BN_CLICKED);

  PollServerMain(dialog);
  Tick(dialog, IDC_SRV_UNLOCK, true);
  Press(dialog, IDC_SRV_RESTORE);
  EXPECT_EQ(ListNames(server + "\\Data", "*.?B").size(), 2u);
  EXPECT_EQ(CopiedInfoFiles(), 24);
  EXPECT_EQ(ItemText(dialog, IDC_SRV_STATUS), "Successful database copy back");
}

}  // namespace
