// Power cuts during the real program's restores and the server copy-back: a
// Daily restore and an Info restore from the archive dialog (tick, "Copy
// Back", the date question answered if asked), and the copy-back of a
// client station into the server's WorkDir. After every cut the program is
// started again (a box "TAVRO Start - Restore" at the start is read and
// answered), then the same operation runs once clean. The live files must
// be whole versions that belong together (a table and its companion files
// one version), the safety copies and the snapshot whole, and the clean run
// must leave the restored version in place.
#include <cstdio>

#include "tests/powercut/powercut_fixture.h"

namespace {

constexpr DWORD kRunBound = 600000;  // bounds on waiting, never measured times
constexpr int kExit = 2, kCreateBackup = 101, kDailyBack = 110, kInfoBack = 116, kDailyUnlock = 117;
constexpr int kInfoUnlock = 119, kProgress = 120, kRestoreServer = 121, kServerUnlock = 122;
constexpr int kServerStatus = 107;
constexpr char kServerCaption[] = "TAVRO Start - Copy back Client database to Server";
constexpr char kServerFree[] = "You can Copy back database to Server!";
constexpr char kServerDone[] = "Successful database copy back";
constexpr char kServerFailed[] = "Error - Copy back database";

struct PowerCutRestore : PowerCutTest {
  std::string target;
  int generation = 0;

  std::string DayStem() const { return TodayText("%04d%02d%02d"); }
  std::vector<std::string> DayPair() const { return {"Data\\" + DayStem() + ".db", "Data\\" + DayStem() + ".mb"}; }
  std::vector<std::string> InfoSet() const {
    std::vector<std::string> set;
    for (const char* name : kPowerCutInfoFiles) set.push_back(std::string("Info\\") + name);
    return set;
  }

  // A new version of a group of files, all of one generation.
  void WriteGroup(const std::string& base, const std::vector<std::string>& group, size_t large) {
    ++generation;
    for (const std::string& f : group) {
      const size_t size = large ? large + random() % (large / 2) : 2000 + random() % 30000;
      Put(base + "\\" + f, Content(f, generation, size));
    }
  }

  // The group's files are whole versions of one generation; false (and
  // each file counted lost) when not.
  void ExpectOneVersion(const std::string& base, const std::vector<std::string>& group, const char* what) {
    std::map<int, int> generations;
    for (const std::string& f : group) {
      ++checked;
      const Version v = VersionOf(base + "\\" + f);
      if (!Known(v.bytes)) {
        Lost(base + "\\" + f, std::string(what) + " " + base + "\\" + f + " is no whole version (" +
                                  std::to_string(v.bytes.size()) + " bytes) after cut " + std::to_string(cuts));
      }
      ++generations[GenerationOf(v.bytes)];
    }
    if (generations.size() > 1) {
      std::string mix;
      for (const auto& [g, n] : generations) mix += " " + std::to_string(n) + " of generation " + std::to_string(g);
      for (const std::string& f : group)
        Lost(base + "\\" + f, std::string(what) + " " + base + "\\" + f + " is of a group that mixes versions after cut " +
                                  std::to_string(cuts) + ":" + mix);
    }
  }

  // The group's live files hold the bytes of the snapshot's.
  void ExpectRestored(const std::string& live, const std::string& snapshot, const std::vector<std::string>& group,
                      const std::vector<std::string>& snapshotNames) {
    for (size_t i = 0; i < group.size(); ++i) {
      ++checked;
      const std::string path = live + "\\" + group[i];
      if (ReadFileBytes(path) != ReadFileBytes(snapshot + "\\" + snapshotNames[i]))
        Lost(path, "after the clean restore " + path + " is not the snapshot's " + snapshotNames[i]);
    }
  }

  void LayOutSite() {
    Install("site");
    target = work + "\\backup";
    SetIni(inst.mainIni, "Directory", "Backup", target);
    SetIni(inst.mainIni, "System5", "FreeDiskSpaceError", "0");
    SetIni(inst.mainIni, "System5", "AutoBackup", "0");
    WriteGroup(work, DayPair(), 400000);
    WriteGroup(work, InfoSet(), 0);
    WriteBack();
  }

  void CloseArchive() {
    HWND archive = FindTopWindow("#32770", "TAVRO Start - Archive - Backup", tvstart.id);
    if (archive && ClickItem(archive, kExit)) WaitUntil([&] { return !IsWindow(archive); });
  }

  // A backup from the archive, to its end.
  void Backup() {
    HWND archive = OpenArchive();
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(PostMessageA(archive, WM_COMMAND, MAKEWPARAM(kCreateBackup, BN_CLICKED), 0));
    bool began = false;
    ASSERT_TRUE(WaitUntil([&] {
      AnswerBoxes();
      const std::string caption = WindowText(ControlWindowOf(tvstart.id));
      if (caption == "Create Backup...") began = true;
      return began && caption == "TAVRO Start";
    }, kRunBound));
    ++runs;
    CloseArchive();
  }

  // The restore's end in the dialog: its Complete or Incomplete line, and
  // Exit given back.
  static bool RestoreEnded(HWND archive) {
    const std::vector<std::string> lines = ListTexts(archive, kProgress);
    if (lines.empty()) return false;
    return lines.back().find("Database Complete") != std::string::npos ||
           lines.back().find("Database Incomplete") != std::string::npos
               ? IsWindowEnabled(GetDlgItem(archive, kExit)) != FALSE
               : false;
  }

  // Ticks the box, presses "Copy Back" for the newest snapshot; the archive.
  HWND StartRestore(int unlock, int button) {
    HWND archive = OpenArchive();
    if (!archive) return nullptr;
    if (!ClickItem(archive, unlock) || !PostClickItem(archive, button)) return nullptr;
    return archive;
  }

  // A restore run to its end (answering the date question); what it made
  // of the counted operations (Ops).
  uint64_t CleanRestore(int unlock, int button) {
    const uint64_t base = Ops();
    HWND archive = StartRestore(unlock, button);
    EXPECT_NE(archive, nullptr);
    if (!archive) return 0;
    EXPECT_TRUE(WaitUntil([&] {
      AnswerBoxes();
      return RestoreEnded(archive);
    }, kRunBound)) << "the restore did not end";
    ++runs;
    const std::vector<std::string> lines = ListTexts(archive, kProgress);
    EXPECT_TRUE(!lines.empty() && lines.back().find("Complete") != std::string::npos &&
                lines.back().find("Incomplete") == std::string::npos)
        << (lines.empty() ? "" : lines.back());
    CloseArchive();
    return Ops() - base;
  }

  // Every copy the archive's list showed before the cut is in the log,
  // but the last, whose entry follows its lines: each entry reached the
  // disk before the next step began.
  void ExpectLoggedBeforeTheCut(const std::string& logged, const std::vector<std::string>& shown) {
    std::vector<std::string> entries;
    for (size_t i = 0; i + 1 < shown.size(); ++i) {
      if (shown[i].rfind("Copy ", 0) == 0 && shown[i + 1].rfind("to ", 0) == 0)
        entries.push_back("-> " + shown[i] + "\r\n\t" + shown[i + 1] + "\r\n");
    }
    if (!entries.empty()) entries.pop_back();
    for (const std::string& entry : entries) {
      ++checked;
      EXPECT_NE(logged.find(entry), std::string::npos)
          << "restore.log lost an entry written before cut " << cuts << ":" << entry.substr(2);
    }
    std::printf("cut %d: %zu restore.log entries written before it checked\n", cuts, entries.size());
  }

  // The newest snapshot's directory and names for the group.
  std::string NewestStem(const std::string& dir, const char* pattern) {
    std::vector<std::string> names = ListNames(dir, pattern);
    std::string newest;
    for (const std::string& n : names) {
      const std::string stem = n.substr(0, n.find('.'));
      if (stem > newest) newest = stem;
    }
    return newest;
  }

  // One restore kind: a backup for the snapshot, then cuts.
  // snapshotOf: the snapshot's directory and the names in it that the
  // group's files are restored from, known once the backup made it.
  struct Snapshot {
    std::string dir;
    std::vector<std::string> names;
  };
  void RunRestore(const char* name, int unlock, int button, const std::vector<std::string>& group, size_t large,
                  const std::function<Snapshot()>& snapshotOf) {
    scenario = name;
    renamesOnly = true;
    LayOutSite();
    ASSERT_TRUE(Start());
    Backup();
    ExpectWhole(target, "snapshot");
    ReportLosses("by the backup that made the snapshot");
    WriteBack();
    const std::map<std::string, Version> snapshot = TreeVersions(target);
    const Snapshot taken = snapshotOf();
    ASSERT_EQ(taken.names.size(), group.size()) << "no snapshot in " << taken.dir;
    const std::string& snapshotDir = taken.dir;
    const std::vector<std::string>& snapshotNames = taken.names;

    WriteGroup(work, group, large);
    WriteBack();
    uint64_t span = CleanRestore(unlock, button);
    ExpectRestored(work, snapshotDir, group, snapshotNames);
    ReportLosses("by a clean restore");
    WriteBack();
    std::printf("%s: a restore makes %llu renames\n", name, static_cast<unsigned long long>(span));

    for (int i = 0; i < cutsWanted; ++i) {
      WriteGroup(work, group, large);  // the live files the restore replaces
      WriteBack();
      const std::map<std::string, Version> saved = TreeVersions(work + "\\Error");
      const std::string restoreLog = ReadFileBytes(LogPath("restore.log"));
      const std::string backupLog = ReadFileBytes(LogPath("backup.log"));
      const uint64_t at = 1 + random() % (span + span / 4 + 1);
      const uint64_t base = Ops();
      HWND archive = StartRestore(unlock, button);
      ASSERT_NE(archive, nullptr);
      const bool reached = WaitForOps(base, at, [&] {
        AnswerBoxes();
        return RestoreEnded(archive);
      }, kRunBound);
      const uint64_t made = Ops() - base;
      const std::vector<std::string> shown = ListTexts(archive, kProgress);
      Cut();
      ++runs;
      std::printf("%.1f s: cut %d after %llu of the restore's renames (%s)\n", Elapsed(), cuts,
                  static_cast<unsigned long long>(made), reached ? "mid-run" : "after the run ended");
      CheckSettingsAfterCut();

      // The start finishes or undoes a restore that was cut short.
      ASSERT_TRUE(Start());
      ExpectLoggedBeforeTheCut(ExpectWholeLog("restore.log", restoreLog), shown);
      ExpectWholeLog("backup.log", backupLog);
      ExpectOneVersion(work, group, "live");
      ExpectWhole(work + "\\Error", "safety copy");
      ExpectKept(work + "\\Error", saved, "earlier safety copy");
      ExpectKept(target, snapshot, "snapshot");

      CleanRestore(unlock, button);
      ExpectRestored(work, snapshotDir, group, snapshotNames);
      if (const int n = ReportLosses("by cut " + std::to_string(cuts) + " (after the start, or still after the clean run)"))
        std::printf("cut %d: %d files lost\n", cuts, n);
      WriteBack();
    }
  }
};

TEST_F(PowerCutRestore, DailyRestoreCutAtAnyMomentLeavesTheTablePairOneVersion) {
  RunRestore("daily restore", kDailyUnlock, kDailyBack, DayPair(), 400000, [&] {
    // The snapshot the backup took of today's pair: the newest in LAST.
    const std::string dir = target + "\\Data\\LAST";
    const std::string stem = NewestStem(dir, "*.db");
    return stem.empty() ? Snapshot{dir, {}} : Snapshot{dir, {stem + ".db", stem + ".mb"}};
  });
}

TEST_F(PowerCutRestore, InfoRestoreCutAtAnyMomentLeavesTheAccountFilesOneVersion) {
  RunRestore("info restore", kInfoUnlock, kInfoBack, InfoSet(), 0, [&] {
    const std::string stem = NewestStem(target + "\\Info\\LAST", "*");
    Snapshot s{target + "\\Info\\LAST\\" + stem, {}};
    if (!stem.empty())
      for (const char* name : kPowerCutInfoFiles) s.names.push_back(name);
    return s;
  });
}

// The client station's copy-back into the server's WorkDir, which is the
// client's configured WorkDir: today's pair, the month's pair and the
// account files, under the server's names.
struct PowerCutCopyBack : PowerCutRestore {
  std::string server;
  std::vector<std::string> clientFiles, serverFiles;  // relative, in the same order

  void LayOutStations() {
    Install("client");
    server = Lower(root + "\\server");
    SetIni(inst.mainIni, "Directory", "Dir", server);
    SetIni(inst.programs + "\\tvnet.ini", "TvNet", "ServerClient", "2");
    for (const char* below : {"\\Programs", "\\Data\\Log", "\\Info"}) MakeDirs(server + below);
    SetIni(server + "\\Programs\\vuduroda.ini", "System5", "VudurOdAActive", "0");
    const std::string day = TodayText("%04d%02d%02d"), month = TodayText("%04d%02d");
    const std::string serverDay = "0" + day.substr(1), serverMonth = "0" + month.substr(1);
    clientFiles = {"Data\\" + day + ".db", "Data\\" + day + ".mb", "Data\\Log\\" + month + ".db",
                   "Data\\Log\\" + month + ".mb"};
    serverFiles = {"Data\\" + serverDay + ".DB", "Data\\" + serverDay + ".MB", "Data\\Log\\" + serverMonth + ".DB",
                   "Data\\Log\\" + serverMonth + ".MB"};
    for (const char* name : kPowerCutInfoFiles) {
      clientFiles.push_back(std::string("Info\\") + name);
      serverFiles.push_back(std::string("Info\\") + name);
    }
    WriteClientFiles();
  }

  void WriteClientFiles() {
    ++generation;
    for (size_t i = 0; i < clientFiles.size(); ++i) {
      const size_t size = i < 4 ? 300000 + random() % 150000 : 2000 + random() % 30000;
      Put(work + "\\" + clientFiles[i], Content(clientFiles[i], generation, size));
    }
    WriteBack();
  }

  // From the panel through the archive's "Restore Server" to the server
  // dialog, the box ticked once the poll allows it, "Restore Server" pressed.
  HWND StartCopyBack() {
    HWND archive = OpenArchive();
    if (!archive || !ClickItem(archive, kServerUnlock) || !ClickItem(archive, kRestoreServer)) return nullptr;
    HWND dialog = WaitForWindow("#32770", kServerCaption, tvstart.id, 180000);
    if (!dialog) return nullptr;
    if (!WaitUntil([&] { return ItemText(dialog, kServerStatus) == kServerFree && ItemEnabled(dialog, kServerUnlock); },
                   180000))
      return nullptr;
    if (!ClickItem(dialog, kServerUnlock) || !PostClickItem(dialog, kRestoreServer)) return nullptr;
    return dialog;
  }

  static bool CopyBackEnded(HWND dialog) {
    const std::string status = ItemText(dialog, kServerStatus);
    return (status == kServerDone || status == kServerFailed) && ItemEnabled(dialog, kExit);
  }

  uint64_t CleanCopyBack() {
    const uint64_t base = Ops();
    HWND dialog = StartCopyBack();
    EXPECT_NE(dialog, nullptr) << "the copy-back could not be started";
    if (!dialog) return 0;
    EXPECT_TRUE(WaitUntil([&] {
      AnswerBoxes();
      return CopyBackEnded(dialog);
    }, kRunBound));
    ++runs;
    EXPECT_EQ(ItemText(dialog, kServerStatus), kServerDone);
    if (ClickItem(dialog, kExit)) WaitUntil([&] { return !IsWindow(dialog); });
    return Ops() - base;
  }

  void ExpectServerHoldsTheClientFiles() {
    for (size_t i = 0; i < clientFiles.size(); ++i) {
      ++checked;
      const std::string copy = server + "\\" + serverFiles[i];
      if (ReadFileBytes(copy) != ReadFileBytes(work + "\\" + clientFiles[i]))
        Lost(copy, "after the clean copy-back " + copy + " is not the client's " + clientFiles[i]);
    }
  }
};

TEST_F(PowerCutCopyBack, ServerCopyBackCutAtAnyMomentLosesNoServerFile) {
  scenario = "server copy-back";
  LayOutStations();
  ASSERT_TRUE(Start());
  CleanCopyBack();
  ExpectServerHoldsTheClientFiles();
  ReportLosses("by the first clean copy-back");
  WriteBack();
  WriteClientFiles();
  uint64_t span = CleanCopyBack();
  ExpectServerHoldsTheClientFiles();
  ReportLosses("by a clean copy-back");
  WriteBack();
  std::printf("server copy-back: %llu writes and renames\n", static_cast<unsigned long long>(span));

  for (int i = 0; i < cutsWanted; ++i) {
    WriteClientFiles();
    const std::map<std::string, Version> data = TreeVersions(server + "\\Data");
    const std::map<std::string, Version> info = TreeVersions(server + "\\Info");
    const std::string restoreLog = ReadFileBytes(LogPath("restore.log"));
    const std::string backupLog = ReadFileBytes(LogPath("backup.log"));
    const uint64_t at = 1 + random() % (span + span / 4 + 1);
    const uint64_t base = Ops();
    HWND dialog = StartCopyBack();
    ASSERT_NE(dialog, nullptr);
    const bool reached = WaitForOps(base, at, [&] {
      AnswerBoxes();
      return CopyBackEnded(dialog);
    }, kRunBound);
    const uint64_t made = Ops() - base;
    Cut();
    ++runs;
    std::printf("%.1f s: cut %d after %llu of the copy-back's writes and renames (%s)\n", Elapsed(), cuts,
                static_cast<unsigned long long>(made), reached ? "mid-run" : "after the run ended");
    CheckSettingsAfterCut();

    ASSERT_TRUE(Start());
    ExpectWholeLog("restore.log", restoreLog);
    ExpectWholeLog("backup.log", backupLog);
    ExpectWhole(server + "\\Data", "server file");
    ExpectWhole(server + "\\Info", "server file");
    ExpectKept(server + "\\Data", data, "previous server file");
    ExpectKept(server + "\\Info", info, "previous server file");
    ExpectWhole(work + "\\Data", "client file");
    ExpectWhole(work + "\\Info", "client file");
    CleanCopyBack();
    ExpectServerHoldsTheClientFiles();
    if (const int n = ReportLosses("by cut " + std::to_string(cuts) + " (after the start, or still after the clean run)"))
      std::printf("cut %d: %d files lost\n", cuts, n);
    WriteBack();
  }
}

}  // namespace
