// Backups made by the running program: the automatic run of the minute
// timer, and a series of runs pressed in the archive dialog against a
// WorkDir that changes between them. The target is checked file by file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "platform/clock.h"
#include "tests/e2eshell/shell_fixture.h"

namespace {

constexpr char kIdle[] = "TAVRO Start";
constexpr char kBackingUp[] = "Create Backup...";

const char* const kStatusFiles[] = {"status.db", "status.px", "tech.db", "tech.px",
                                    "gprs.db", "gprs.px", "testmode.db", "testmode.px"};

std::string Today(const char* format) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[16];
  std::snprintf(text, sizeof text, format, now.wYear, now.wMonth, now.wDay);
  return text;
}

std::set<std::string> LowerNames(const std::string& dirPath, const char* pattern = "*", bool dirs = false) {
  std::set<std::string> names;
  for (const std::string& name : ListNames(dirPath, pattern))
    if (DirExists(dirPath + "\\" + name) == dirs) names.insert(Lower(name));
  return names;
}

// Every source file the category takes has a copy with its bytes and its
// last-write time, and the copy holds nothing else. The fixture fills every
// source directory compared here, so an empty one means a wrong path.
void ExpectMirror(const std::string& source, const std::string& copy, std::initializer_list<const char*> patterns) {
  std::set<std::string> expected;
  for (const char* pattern : patterns) {
    for (const FileCopy& f : FilesOf(source, pattern)) {
      expected.insert(Lower(f.name));
      const std::string copied = copy + "\\" + f.name;
      EXPECT_EQ(ReadFileBytes(copied), f.bytes) << copied;
      EXPECT_EQ(LastWriteTime(copied), f.written) << copied;
    }
  }
  EXPECT_FALSE(expected.empty()) << source;
  EXPECT_EQ(LowerNames(copy), expected) << copy;
}

struct BackupEndToEnd : ShellEndToEnd {
  std::string work(const std::string& rel) const { return inst.root + "\\" + rel; }
  std::string target(const std::string& rel) const { return inst.root + "\\Backup\\" + rel; }
  std::string dayDb() const { return work("Data\\" + Today("%04d%02d%02d") + ".db"); }
  std::string dayMb() const { return work("Data\\" + Today("%04d%02d%02d") + ".mb"); }
  std::string LastBackupTime() { return ReadIni(inst.mainIni, "System5", "LastBackupTime", ""); }
  // The seconds value of this moment as the program computes it (the local
  // time with the system's zone quotient).
  static uint32_t NowSeconds() {
    SetTimeZoneQuotient(TimeZoneQuotientFromBias(SystemTimeZoneBias()));
    return CurrentSeconds();
  }

  // Opens the archive from the panel's button 104, presses "Create Backup",
  // answers every box the run shows (kept in boxes) and closes the dialog
  // once the run has ended. Returns the run's time stamp.
  std::string BackupFromArchive(std::vector<MessageBoxInfo>* boxes) {
    const std::string before = LastBackupTime();
    // A run's stem is the second it starts in: one after the previous run's,
    // so this run gets a stem of its own.
    const uint32_t previous = static_cast<uint32_t>(std::strtoul(before.c_str(), nullptr, 10));
    EXPECT_TRUE(WaitUntil([&] { return NowSeconds() > previous; }, 5000)) << "the clock stands at " << before;
    PostMessageA(panel, WM_COMMAND, MAKEWPARAM(104, BN_CLICKED), 0);
    HWND archive = WaitForWindow("#32770", "TAVRO Start - Archive - Backup", tvstart.id);
    if (!archive) {
      ADD_FAILURE() << "no archive dialog";
      return "";
    }
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(archive, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
    PostMessageA(archive, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(archive, 101)));
    const bool ended = WaitUntil([&] {
      if (!MessageBoxesOf(tvstart.id).empty()) {
        MessageBoxInfo box;
        if (WaitForMessageBox(tvstart.id, &box, 5000)) {
          boxes->push_back(box);
          AnswerMessageBox(box, IDOK);
        }
        return false;
      }
      return LastBackupTime() != before && WindowText(control) == kIdle;
    }, 60000);
    EXPECT_TRUE(ended) << "the run did not end";
    PostMessageA(archive, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(archive); }));
    return LastBackupTime();
  }

  void ExpectSnapshotFiles(const char* lastDir, std::set<std::string> names) {
    EXPECT_EQ(LowerNames(target(lastDir)), names) << lastDir;
  }
  // Info\LAST: each snapshot directory with the names it holds.
  void ExpectInfoSnapshots(const std::vector<std::pair<std::string, size_t>>& snapshots) {
    std::set<std::string> expected;
    for (const auto& [stem, count] : snapshots) {
      expected.insert(stem);
      const std::string dirPath = target("Info\\LAST\\" + stem);
      std::set<std::string> names = LowerNames(dirPath);
      EXPECT_EQ(names.size(), count) << stem;
      for (const char* status : kStatusFiles) EXPECT_TRUE(names.count(status)) << stem << " " << status;
      EXPECT_EQ(names.count("account.db"), count == 24 ? 1u : 0u) << stem;
    }
    EXPECT_EQ(LowerNames(target("Info\\LAST"), "*", true), expected);
  }
};

TEST_F(BackupEndToEnd, MinuteTimerBacksUpWithTheBusyCaptionAndMirrorsEveryCategory) {
  ASSERT_TRUE(Prepare());
  SetSystem5("AutoBackupAlways", "1");
  SetSystem5("AutoBackupTimeMin", "1");
  // An empty Data\Log stops the run at a box that waits for the operator,
  // which holds the run while the caption is read.
  for (const std::string& name : ListNames(work("Data\\Log")))
    ASSERT_TRUE(DeleteFileA(work("Data\\Log\\" + name).c_str())) << name;
  ASSERT_TRUE(Launch());
  EXPECT_EQ(WindowText(control), kIdle);

  MessageBoxInfo box;
  ASSERT_TRUE(WaitForMessageBox(tvstart.id, &box, 100000)) << "no backup within the minute";
  EXPECT_EQ(WindowText(control), kBackingUp);
  EXPECT_EQ(ItemText(panel, 110), kBackingUp);
  EXPECT_EQ(box.caption.rfind("TAVRO Start - ", 0), 0u) << box.caption;
  EXPECT_NE(Lower(box.text).find(Lower(work("Data\\Log\\*.db"))), std::string::npos) << box.text;
  EXPECT_EQ(MessageBoxesOf(tvstart.id).size(), 1u);
  ASSERT_TRUE(AnswerMessageBox(box, IDOK));
  ASSERT_TRUE(WaitUntil([&] { return WindowText(control) == kIdle; }, 30000));
  EXPECT_TRUE(MessageBoxesOf(tvstart.id).empty());

  const std::string stem = LastBackupTime();
  ASSERT_FALSE(stem.empty());
  ExpectMirror(work("Data"), target("Data"), {"*.db", "*.mb"});
  EXPECT_TRUE(LowerNames(target("Data\\Log")).empty());
  ExpectMirror(work("Data\\CallerID"), target("Data\\CallerID"), {"*.txt"});
  ExpectMirror(work("Data\\Test"), target("Data\\Test"), {"*.txt"});
  ExpectMirror(work("Codetbl"), target("Codetbl"), {"*.ini"});
  ExpectMirror(work("Codetbl\\Basic"), target("Codetbl\\Basic"), {"*.db"});
  ExpectMirror(work("Codetbl\\Custom"), target("Codetbl\\Custom"), {"*.db"});
  ExpectMirror(work("Doit"), target("Doit"), {"*.db"});
  ExpectMirror(work("Bitmap"), target("Bitmap"), {"*.*"});
  ExpectMirror(work("Info"), target("Info"), {"*"});
  ExpectMirror(work("Info"), target("Info\\" + Today("%04d%02d%02d")), {"*"});
  ExpectMirror(work("Info"), target("Info\\LAST\\" + stem), {"*"});
  // The day's event database has its first snapshot; the month's log has none.
  ExpectSnapshotFiles("Data\\LAST", {stem + ".db", stem + ".mb"});
  EXPECT_EQ(ReadFileBytes(target("Data\\LAST\\" + stem + ".db")), ReadFileBytes(dayDb()));
  EXPECT_EQ(ReadFileBytes(target("Data\\LAST\\" + stem + ".mb")), ReadFileBytes(dayMb()));
  ExpectSnapshotFiles("Data\\Log\\LAST", {});

  const std::vector<std::string> expectedLog = {box.caption, "TAVRO Start - [0] Backup - DATA\\LOG (ERROR)"};
  EXPECT_EQ(LogTexts(inst.programs + "\\backup.log"), expectedLog);
}

TEST_F(BackupEndToEnd, RunsOverAChangingWorkDirLeaveThePredictedSnapshotsDatedCopiesAndLogLines) {
  ASSERT_TRUE(Prepare());
  SetSystem5("LastDailyBackupNo", "2");
  ASSERT_TRUE(Launch());
  const std::string date = Today("%04d%02d%02d");
  std::vector<MessageBoxInfo> boxes;

  // First run on an empty target: a snapshot of each database, a full Info one.
  const std::string s1 = BackupFromArchive(&boxes);
  ASSERT_FALSE(s1.empty());
  ExpectSnapshotFiles("Data\\LAST", {s1 + ".db", s1 + ".mb"});
  ExpectSnapshotFiles("Data\\Log\\LAST", {s1 + ".db", s1 + ".mb"});
  ExpectInfoSnapshots({{s1, 24}});
  ExpectMirror(work("Info"), target("Info\\" + date), {"*"});
  EXPECT_EQ(LowerNames(target("Info"), "*", true), (std::set<std::string>{Lower(date), "last"}));

  // Nothing changed: no snapshot of any kind.
  const std::string s2 = BackupFromArchive(&boxes);
  EXPECT_NE(s2, s1);
  ExpectSnapshotFiles("Data\\LAST", {s1 + ".db", s1 + ".mb"});
  ExpectSnapshotFiles("Data\\Log\\LAST", {s1 + ".db", s1 + ".mb"});
  ExpectInfoSnapshots({{s1, 24}});

  // The day's database written: its second snapshot holds the new bytes.
  WriteFileBytes(dayDb(), "events after the first run\r\n");
  const std::string s3 = BackupFromArchive(&boxes);
  ExpectSnapshotFiles("Data\\LAST", {s1 + ".db", s1 + ".mb", s3 + ".db", s3 + ".mb"});
  EXPECT_EQ(ReadFileBytes(target("Data\\LAST\\" + s3 + ".db")), "events after the first run\r\n");
  ExpectSnapshotFiles("Data\\Log\\LAST", {s1 + ".db", s1 + ".mb"});
  ExpectInfoSnapshots({{s1, 24}});

  // Only a status table written: an Info snapshot of the status tables alone.
  WriteFileBytes(work("Info\\status.db"), "status changed\r\n");
  const std::string s4 = BackupFromArchive(&boxes);
  ExpectInfoSnapshots({{s1, 24}, {s4, 8}});
  EXPECT_EQ(ReadFileBytes(target("Info\\LAST\\" + s4 + "\\status.db")), "status changed\r\n");
  ExpectSnapshotFiles("Data\\LAST", {s1 + ".db", s1 + ".mb", s3 + ".db", s3 + ".mb"});

  // The account table written: a full snapshot, and with three over a limit
  // of two the oldest Info snapshot goes.
  WriteFileBytes(work("Info\\account.db"), "accounts changed\r\n");
  const std::string s5 = BackupFromArchive(&boxes);
  ExpectInfoSnapshots({{s4, 8}, {s5, 24}});
  ExpectMirror(work("Info"), target("Info\\LAST\\" + s5), {"*"});
  ExpectMirror(work("Info"), target("Info"), {"*"});
  ExpectMirror(work("Info"), target("Info\\" + date), {"*"});
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(LogTexts(inst.programs + "\\backup.log").empty());

  // The day's database written while its .mb is missing: a lone .db
  // snapshot, one box, the ERROR line; the oldest event snapshot is pruned.
  WriteFileBytes(dayDb(), "events without their memo file\r\n");
  const std::string memo = ReadFileBytes(dayMb());
  ASSERT_TRUE(DeleteFileA(dayMb().c_str()));
  const std::string s6 = BackupFromArchive(&boxes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption.rfind("TAVRO Start - Backup - Copy File (", 0), 0u) << boxes[0].caption;
  ExpectSnapshotFiles("Data\\LAST", {s3 + ".db", s3 + ".mb", s6 + ".db"});

  // Both files back and the .db written again: a whole pair, the OK line,
  // and the next oldest snapshot pruned.
  WriteFileBytes(dayMb(), memo);
  WriteFileBytes(dayDb(), "events with their memo file again\r\n");
  const std::string s7 = BackupFromArchive(&boxes);
  EXPECT_EQ(boxes.size(), 1u);
  ExpectSnapshotFiles("Data\\LAST", {s6 + ".db", s7 + ".db", s7 + ".mb"});
  ExpectSnapshotFiles("Data\\Log\\LAST", {s1 + ".db", s1 + ".mb"});
  ExpectInfoSnapshots({{s4, 8}, {s5, 24}});
  ExpectMirror(work("Data"), target("Data"), {"*.db", "*.mb"});
  EXPECT_EQ(LowerNames(target("Info"), "*", true), (std::set<std::string>{Lower(date), "last"}));

  const std::vector<std::string> expectedLog = {boxes[0].caption, "TAVRO Start - [0] Backup - LAST DATA (ERROR)",
                                                "TAVRO Start - [0] Backup - LAST DATA (OK)"};
  EXPECT_EQ(LogTexts(inst.programs + "\\backup.log"), expectedLog);
  // Every run stamped itself later than the one before.
  const std::vector<std::string> stems = {s1, s2, s3, s4, s5, s6, s7};
  for (size_t i = 1; i < stems.size(); ++i) EXPECT_LT(std::stoul(stems[i - 1]), std::stoul(stems[i]));
}

}  // namespace
