// The server copy-back of a client station on 2014-07-22. The date is fixed
// for real: ctest runs these through fixed_day.sh, which starts this program
// and its Wine server with libfaketime preloaded, so tvstart.exe, started
// from here, reads that day from the system as well.
//
// The client C keeps its programs in C\Programs (its ProgramDir, whose ini
// names the server's working directory S as the WorkDir) and its own data in
// C\Data, C\Data\Log and C\Info; the server's ini is S\Programs\vuduroda.ini.
#include <algorithm>

#include "tests/e2earchive/archive_fixture.h"

namespace {

constexpr char kFree[] = "You can Copy back database to Server!";
constexpr char kBusy[] = "TAVRO DoR running on Server. Please close it.";
constexpr char kSuccess[] = "Successful database copy back";
constexpr char kFailed[] = "Error - Copy back database";
constexpr char kBoxCaption[] = "TAVRO Start - Server Restore";
constexpr int kExit = 2, kStatus = 107, kRestore = 121, kUnlock = 122;

using Names = std::vector<std::string>;

struct ClientStation : ArchiveEndToEnd {
  std::string client, server, serverIni, restoreLog;
  HWND serverDialog = nullptr;

  void SetUp() override {
    ArchiveEndToEnd::SetUp();
    SYSTEMTIME now;
    GetLocalTime(&now);
    ASSERT_TRUE(now.wYear == 2014 && now.wMonth == 7 && now.wDay == 22)
        << "test environment: the day is not 2014-07-22; these run through ctest (fixed_day.sh preloads "
           "libfaketime)";
  }

  // serverClient: the station's [TvNet] "ServerClient".
  void LayOut(const std::string& root, const char* serverClient = "2") {
    client = root + "\\client";
    server = root + "\\server";
    ASSERT_TRUE(Install(client));
    ASSERT_TRUE(WritePrivateProfileStringA("Directory", "Dir", server.c_str(), inst.mainIni.c_str()));
    WriteIni(inst.programs + "\\tvnet.ini", "TvNet", "ServerClient", serverClient);
    WriteIni(inst.mainIni, "System5", "SerialPortActive", "20140722");
    for (const char* below : {"\\Programs", "\\Data\\Log", "\\Info"}) MakeDirs(server + below);
    serverIni = server + "\\Programs\\vuduroda.ini";
    WriteIni(serverIni, "System5", "VudurOdAActive", "0");
    restoreLog = inst.programs + "\\restore.log";
  }

  // From the panel through the archive's "Restore Server" (or, on a station
  // that is no client, the command alone) to the server dialog.
  void OpenServerDialog(bool unlockInArchive = true) {
    ASSERT_TRUE(Start());
    HWND archive = OpenArchive();
    ASSERT_NE(archive, nullptr);
    if (unlockInArchive) {
      ASSERT_TRUE(Click(archive, kUnlock));
      ASSERT_TRUE(Click(archive, kRestore));
    } else {
      EXPECT_FALSE(ItemEnabled(archive, kUnlock));
      ASSERT_TRUE(SendCommand(archive, kRestore));
    }
    serverDialog = WaitForServerDialog();
    ASSERT_NE(serverDialog, nullptr);
  }

  bool WaitForStatus(const char* text) {
    return WaitUntil([&] { return ItemText(serverDialog, kStatus) == text; });
  }

  // The operator ticks the check box once the poll allows it and presses
  // "Restore Server"; posted, since the copy-back may open its boxes.
  void StartCopyBack() {
    ASSERT_TRUE(WaitForStatus(kFree)) << ItemText(serverDialog, kStatus);
    ASSERT_TRUE(WaitUntil([&] { return ItemEnabled(serverDialog, kUnlock); }));
    ASSERT_TRUE(Click(serverDialog, kUnlock));
    ASSERT_TRUE(PostClick(serverDialog, kRestore));
  }

  bool CopyBackEnded(const char* status) {
    return WaitUntil([&] { return ItemText(serverDialog, kStatus) == status && ItemEnabled(serverDialog, kExit); });
  }

  std::string ClientFile(const std::string& below) const { return ReadFileBytes(client + "\\" + below); }
  std::string ServerFile(const std::string& below) const { return ReadFileBytes(server + "\\" + below); }
  std::vector<std::string> CopyEntries() const { return LogEntries(restoreLog, "-> Copy "); }
};

TEST_F(ClientStation, WithAllFilesTheServerReceivesTodaysDatabasesAndTheAccountFiles) {
  LayOut(dir.path);
  WriteFileBytes(server + "\\Data\\00140722.DB", "the server's older copy");
  WriteFileBytes(restoreLog, "2014.07.21 - 10:00:00 -> Copy earlier\r\n\tto earlier\r\n");
  OpenServerDialog();
  EXPECT_EQ(ItemText(serverDialog, 104), Lower(client));
  EXPECT_EQ(ItemText(serverDialog, 106), Lower(server));
  StartCopyBack();
  ASSERT_TRUE(CopyBackEnded(kSuccess)) << ItemText(serverDialog, kStatus);

  EXPECT_EQ(ListNames(server + "\\Data"), (Names{"00140722.DB", "00140722.MB", "Log"}));
  EXPECT_EQ(ListNames(server + "\\Data\\Log"), (Names{"001407.DB", "001407.MB"}));
  EXPECT_EQ(ServerFile("Data\\00140722.DB"), ClientFile("Data\\20140722.db"));
  EXPECT_EQ(ServerFile("Data\\00140722.MB"), ClientFile("Data\\20140722.mb"));
  EXPECT_EQ(ServerFile("Data\\Log\\001407.DB"), ClientFile("Data\\Log\\201407.db"));
  EXPECT_EQ(ServerFile("Data\\Log\\001407.MB"), ClientFile("Data\\Log\\201407.mb"));
  const Names info = ListNames(server + "\\Info");
  EXPECT_EQ(info, ListNames(client + "\\Info"));
  EXPECT_EQ(info.size(), 24u);
  for (const std::string& name : info) EXPECT_EQ(ServerFile("Info\\" + name), ClientFile("Info\\" + name)) << name;

  // One entry per file, stamped with the fixed day; the earlier entry stays.
  const std::vector<std::string> entries = CopyEntries();
  ASSERT_EQ(entries.size(), 29u);
  EXPECT_EQ(entries[0], "2014.07.21 - 10:00:00 -> Copy earlier");
  for (size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i].substr(0, 14), "2014.07.22 - 0") << entries[i];
  EXPECT_EQ(entries[1].substr(21), " -> Copy " + Lower(client) + "\\Data\\20140722.DB");
  EXPECT_NE(ReadFileBytes(restoreLog).find("\tto " + Lower(server) + "\\Data\\Log\\001407.MB\r\n"), std::string::npos);

  // Emptied, not removed, in the client's own ini only.
  EXPECT_EQ(ReadIni(inst.mainIni, "System5", "SerialPortActive"), "");
  EXPECT_NE(ReadFileBytes(inst.mainIni).find("SerialPortActive=\r\n"), std::string::npos);
  EXPECT_EQ(ReadIni(serverIni, "System5", "SerialPortActive"), "<missing>");
  EXPECT_TRUE(MessageBoxesOf(tvstart.id).empty());
  EXPECT_TRUE(ItemEnabled(serverDialog, kUnlock));
  EXPECT_EQ(CheckState(serverDialog, kUnlock), BST_UNCHECKED);
  EXPECT_FALSE(ItemEnabled(serverDialog, kRestore));
}

// A server ini that cannot be read counts as a running main program.
TEST_F(ClientStation, UnreadableServerIniKeepsTheCheckBoxLocked) {
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held open without sharing" : "missing");
    EndEverything();
    TempDir root;
    EndAtExit endAtExit;
    LayOut(root.path);
    Process holder;
    if (held) {
      holder = HoldFile(serverIni);
      ASSERT_TRUE(holder.handle);
    } else {
      ASSERT_TRUE(DeleteFileA(serverIni.c_str()));
    }
    OpenServerDialog();
    ASSERT_TRUE(WaitForStatus(kBusy)) << ItemText(serverDialog, kStatus);
    EXPECT_FALSE(ItemEnabled(serverDialog, kUnlock));
    EXPECT_FALSE(ItemEnabled(serverDialog, kRestore));
    EXPECT_TRUE(ListNames(server + "\\Info").empty());
  }
}

TEST_F(ClientStation, ServerMainProgramStartingAfterTheTickBlocksTheCopy) {
  LayOut(dir.path);
  OpenServerDialog();
  ASSERT_TRUE(WaitForStatus(kFree));
  ASSERT_TRUE(WaitUntil([&] { return ItemEnabled(serverDialog, kUnlock); }));
  ASSERT_TRUE(Click(serverDialog, kUnlock));
  ASSERT_TRUE(ItemEnabled(serverDialog, kRestore));

  // The server's main program starts in the server's Programs directory and
  // marks itself active there.
  ASSERT_TRUE(StartProcess(ToolPath("tavro_1.exe"), "/Script=", server + "\\Programs").handle);
  ASSERT_TRUE(WaitUntil([&] { return ReadIni(serverIni, "System5", "VudurOdAActive") == "1"; }));
  ASSERT_TRUE(WaitForStatus(kBusy));
  EXPECT_FALSE(ItemEnabled(serverDialog, kUnlock));
  EXPECT_EQ(CheckState(serverDialog, kUnlock), BST_CHECKED);
  EXPECT_TRUE(ItemEnabled(serverDialog, kRestore));

  ASSERT_TRUE(PostClick(serverDialog, kRestore));
  MessageBoxInfo box;
  ASSERT_TRUE(WaitForMessageBox(tvstart.id, &box));
  EXPECT_EQ(box.text, "TAVRO DoR is running. Please close before copy back database to Server");
  EXPECT_EQ(box.caption, kBoxCaption);
  EXPECT_EQ(box.owner, serverDialog);
  ASSERT_TRUE(AnswerMessageBox(box, IDOK));

  EXPECT_EQ(ListNames(server + "\\Data"), (Names{"Log"}));
  EXPECT_TRUE(ListNames(server + "\\Data\\Log").empty());
  EXPECT_TRUE(ListNames(server + "\\Info").empty());
  EXPECT_TRUE(CopyEntries().empty());
  EXPECT_EQ(ItemText(serverDialog, kStatus), kBusy);
  EXPECT_EQ(ReadIni(inst.mainIni, "System5", "SerialPortActive"), "20140722");
  EXPECT_TRUE(ItemEnabled(serverDialog, kExit));
}

// A step whose source is missing shows its own box; the other steps still
// copy, and the client's ini keeps its value.
TEST_F(ClientStation, AMissingSourceFailsItsStepAndTheOtherStepsStillRun) {
  struct Case {
    const char* missing;  // below the client root
    const char* box;
    Names serverData;
    Names notOnServer;  // below Info
    size_t infoCopied;
    size_t entries;
  };
  const Case cases[] = {
      {"Data\\20140722.db", "Error - Daily database restore", {"Log"}, {}, 24, 26},
      // The status tables and the full set up to gps.ini, which comes before patrol.ini.
      {"Info\\gps.ini", "Error - INFO database of Server", {"00140722.DB", "00140722.MB", "Log"}, {"gps.ini", "patrol.ini"},
       22, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    EndEverything();
    TempDir root;
    EndAtExit endAtExit;
    LayOut(root.path);
    ASSERT_TRUE(DeleteFileA((client + "\\" + c.missing).c_str()));
    OpenServerDialog();
    StartCopyBack();

    MessageBoxInfo box;
    ASSERT_TRUE(WaitForMessageBox(tvstart.id, &box));
    EXPECT_EQ(box.text, c.box);
    EXPECT_EQ(box.caption, kBoxCaption);
    EXPECT_EQ(box.owner, serverDialog);
    ASSERT_TRUE(AnswerMessageBox(box, IDOK));
    ASSERT_TRUE(CopyBackEnded(kFailed)) << ItemText(serverDialog, kStatus);
    EXPECT_TRUE(MessageBoxesOf(tvstart.id).empty());

    EXPECT_EQ(ListNames(server + "\\Data"), c.serverData);
    EXPECT_EQ(ListNames(server + "\\Data\\Log"), (Names{"001407.DB", "001407.MB"}));
    const Names info = ListNames(server + "\\Info");
    EXPECT_EQ(info.size(), c.infoCopied);
    for (const std::string& name : c.notOnServer)
      EXPECT_EQ(std::count(info.begin(), info.end(), name), 0) << name;
    for (const std::string& name : info) EXPECT_EQ(ServerFile("Info\\" + name), ClientFile("Info\\" + name)) << name;
    EXPECT_EQ(CopyEntries().size(), c.entries);
    EXPECT_EQ(ReadIni(inst.mainIni, "System5", "SerialPortActive"), "20140722");
  }
}

// Only a client copies back: on a station that is none, even an enabled
// "Restore Server" does nothing. The archive cannot unlock it there, so the
// command comes as a stray one.
TEST_F(ClientStation, NothingHappensUnlessTheStationIsAClient) {
  LayOut(dir.path, "0");
  OpenServerDialog(false);
  ASSERT_TRUE(WaitForStatus(kFree));
  ASSERT_TRUE(WaitUntil([&] { return ItemEnabled(serverDialog, kUnlock); }));
  ASSERT_TRUE(Click(serverDialog, kUnlock));
  ASSERT_TRUE(Click(serverDialog, kRestore));

  EXPECT_TRUE(MessageBoxesOf(tvstart.id).empty());
  EXPECT_EQ(ItemText(serverDialog, kStatus), kFree);
  EXPECT_EQ(CheckState(serverDialog, kUnlock), BST_CHECKED);
  EXPECT_TRUE(ItemEnabled(serverDialog, kRestore));
  EXPECT_EQ(ListNames(server + "\\Data"), (Names{"Log"}));
  EXPECT_TRUE(ListNames(server + "\\Info").empty());
  EXPECT_FALSE(FileExists(restoreLog));
  EXPECT_EQ(ReadIni(inst.mainIni, "System5", "SerialPortActive"), "20140722");
}

}  // namespace
