// The real program killed hard at random moments of a Daily restore of a
// large table and its memo file, then started again: after the start the
// pair is of one version every time (both as they were, or both restored),
// and when a restore was cut short after it had begun to replace, the start
// says so in one box and in "restore.log".
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>

#include "tests/harness/harness.h"
#include "tests/reliability/reliability_fixture.h"

namespace {

constexpr DWORD kBound = 120000;  // bounds on waiting, never measured times
constexpr size_t kTableSize = 16u << 20;
constexpr size_t kMemoSize = 6u << 20;
constexpr char kRecoveryCaption[] = "TAVRO Start - Restore";

// What a moment of the restore looks like from outside.
enum class Moment { kBeforeRecord, kRecordNoReplace, kBetweenReplaces, kAllReplaced, kDone };

const char* NameOf(Moment m) {
  switch (m) {
    case Moment::kBeforeRecord: return "before its record";
    case Moment::kRecordNoReplace: return "recorded, nothing replaced";
    case Moment::kBetweenReplaces: return "between the two replaces";
    case Moment::kAllReplaced: return "replaced, record not yet removed";
    case Moment::kDone: return "after the end";
  }
  return "";
}

std::string Filled(size_t size, const std::string& tag) {
  std::string bytes(size, '.');
  for (size_t at = 0; at + tag.size() < size; at += 4096) bytes.replace(at, tag.size(), tag);
  return bytes;
}

// Every thread of the process stopped (true) or let go again.
void Hold(DWORD processId, bool stop) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != processId) continue;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (!thread) continue;
    if (stop) SuspendThread(thread);
    else ResumeThread(thread);
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
}

struct DesktopKilledRestore : ReliabilityTest {
  Installation inst;
  Process tvstart;
  std::string day, stampDay, liveDb, liveMb, snapDir, stem, record;
  std::string newDb, newMb;  // the snapshot's bytes
  std::vector<std::string> recoveries;  // texts of the start's boxes

  void SetUp() override {
    ReliabilityTest::SetUp();
    EndEverything();
    scenario = "restore killed at random moments";
    const std::string root = Lower(program + "\\site");
    inst = MakeInstallation(root);
    ASSERT_EQ(inst.error, "");
    work = root;
    targets = {root + "\\backup"};
    WriteIni(inst.mainIni, "Directory", "Backup", targets[0].c_str());
    WriteIni(inst.mainIni, "System5", "AutoBackup", "0");
    SYSTEMTIME today;
    GetLocalTime(&today);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", today.wYear, today.wMonth, today.wDay);
    day = text;
    std::snprintf(text, sizeof text, "%04d.%02d.%02d", today.wYear, today.wMonth, today.wDay);
    stampDay = text;
    liveDb = root + "\\Data\\" + day + ".db";
    liveMb = root + "\\Data\\" + day + ".mb";
    record = root + "\\.tvrestore\\record";
    snapDir = targets[0] + "\\Data\\LAST";
    MakeDirs(snapDir);
  }
  void TearDown() override {
    EndEverything();
    ReliabilityTest::TearDown();
  }

  // Starts the program; a box the start shows before its panel is read,
  // kept and answered.
  bool Start() {
    tvstart = StartTvStart(inst);
    const bool shown = WaitUntil([&] {
      for (const MessageBoxInfo& box : MessageBoxesOf(tvstart.id)) {
        std::printf("start box: %s / %s\n", box.caption.c_str(), box.text.c_str());
        recoveries.push_back(box.caption == kRecoveryCaption ? box.text : "other: " + box.text);
        AnswerMessageBox(box, IDOK);
      }
      return PanelOf(tvstart.id) != nullptr || !IsRunning(tvstart);
    }, kBound) && IsRunning(tvstart);
    if (!shown) {
      DWORD code = 0;
      const bool ended = WaitForExit(tvstart, 0, &code);
      std::printf("no panel: the program %s (exit code %lu); a \"TAVRO Start\" window %s\n",
                  ended ? "ended" : "still runs", static_cast<unsigned long>(code),
                  FindTopWindow("TAVRO Start") ? "is there (another copy?)" : "is not there");
    }
    return shown;
  }
  // The snapshot of today, stamped by the clock the program stores.
  void WriteSnapshot() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME asUtc;
    SystemTimeToFileTime(&now, &asUtc);
    const uint64_t ticks = (static_cast<uint64_t>(asUtc.dwHighDateTime) << 32) | asUtc.dwLowDateTime;
    const long quotient = std::atol(ReadIni(inst.mainIni, "System5", "Time.Zone", "0").c_str());
    const uint64_t seconds = (ticks - 116444736000000000ULL) / 10000000ULL + quotient * 3600;
    // Early in the day, so the snapshot is of today whatever the zone.
    stem = std::to_string(seconds - (now.wHour * 3600 + now.wMinute * 60 + now.wSecond) + 60);
    newDb = Filled(kTableSize + 4096, "restored table");
    newMb = Filled(kMemoSize + 4096, "restored memo");
    WriteFileBytes(snapDir + "\\" + stem + ".db", newDb);
    WriteFileBytes(snapDir + "\\" + stem + ".mb", newMb);
  }
  Moment Now() const {
    const bool recorded = FileExists(record);
    const bool dbNew = FileSize(liveDb) == newDb.size();
    const bool mbNew = FileSize(liveMb) == newMb.size();
    if (!recorded) return dbNew && mbNew ? Moment::kDone : Moment::kBeforeRecord;
    if (!dbNew) return Moment::kRecordNoReplace;
    return mbNew ? Moment::kAllReplaced : Moment::kBetweenReplaces;
  }
  static uint64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  // Ticks the Daily list's check box and presses its "Copy Back".
  bool PressCopyBack() {
    PostMessageA(PanelOf(tvstart.id), WM_COMMAND, MAKEWPARAM(104, BN_CLICKED), 0);
    HWND archive = WaitForWindow("#32770", "TAVRO Start - Archive - Backup", tvstart.id);
    if (!archive) return false;
    if (!WaitUntil([&] { return !ComboTexts(archive, 109).empty(); })) return false;
    DWORD_PTR result = 0;
    SendMessageTimeoutA(GetDlgItem(archive, 117), BM_CLICK, 0, 0, SMTO_NORMAL, 5000, &result);
    if (!WaitUntil([&] { return ItemEnabled(archive, 110); })) return false;
    return PostMessageA(GetDlgItem(archive, 110), BM_CLICK, 0, 0) != 0;
  }
  // Stops the program at the wanted moment (or, when the restore got past
  // it between two looks, wherever it stands) and kills it there.
  Moment KillAt(Moment wanted, DWORD delayMs) {
    const ULONGLONG deadline = GetTickCount64() + kBound;
    if (delayMs) Sleep(delayMs);
    for (;;) {
      Hold(tvstart.id, true);
      const Moment now = Now();
      if (now >= wanted || GetTickCount64() > deadline) {
        TerminateProcess(tvstart.handle, kTerminatedExitCode);
        WaitForSingleObject(tvstart.handle, kBound);
        return now;
      }
      Hold(tvstart.id, false);
      Sleep(0);
    }
  }
};

TEST_F(DesktopKilledRestore, AfterTheNextStartTheTableAndItsMemoAreOfOneVersionEveryTime) {
  const char* rounds = std::getenv("TV_RELIABILITY_RESTORE_KILLS");
  const int kills = rounds ? std::atoi(rounds) : 20;
  std::printf("seed %u, %d kills\n", 1405948800u, kills);
  int cutAfterRecord = 0;
  for (int round = 0; round < kills; ++round) {
    EndEverything();
    const std::string oldDb = Filled(kTableSize, "table of round " + std::to_string(round));
    const std::string oldMb = Filled(kMemoSize, "memo of round " + std::to_string(round));
    WriteFileBytes(liveDb, oldDb);
    WriteFileBytes(liveMb, oldMb);
    const size_t told = recoveries.size();
    ASSERT_TRUE(Start()) << "round " << round;
    if (round == 0) WriteSnapshot();
    ASSERT_TRUE(PressCopyBack()) << "round " << round;
    // Half the rounds stop at a moment of the restore's replaces, the other
    // half after a random delay, wherever the restore then is.
    const Moment wanted = round % 2 == 0 ? static_cast<Moment>(1 + (round / 2) % 3) : Moment::kBeforeRecord;
    const DWORD delay = round % 2 == 0 ? 0 : std::uniform_int_distribution<DWORD>(0, 400)(random);
    const Moment killed = KillAt(wanted, delay);
    ++faults;
    const bool recorded = killed != Moment::kBeforeRecord && killed != Moment::kDone;
    cutAfterRecord += recorded;

    ASSERT_TRUE(Start()) << "round " << round;
    ++runs;
    const std::string db = ReadFileBytes(liveDb);
    const std::string mb = ReadFileBytes(liveMb);
    const bool bothOld = db == oldDb && mb == oldMb;
    const bool bothNew = db == newDb && mb == newMb;
    checked += 2;
    if (!bothOld && !bothNew) ++lost;
    EXPECT_TRUE(bothOld || bothNew) << "round " << round << ", killed " << NameOf(killed);
    if (recorded) {
      EXPECT_TRUE(bothNew) << "round " << round << ": every staged copy was there, the restore is finished";
      ASSERT_EQ(recoveries.size(), told + 1) << "round " << round << ": one box";
      EXPECT_EQ(recoveries.back().rfind("A restore was cut short", 0), 0u) << recoveries.back();
      // Logged with the day's stamp, though the panel's clock has not ticked yet.
      const std::string log = ReadFileBytes(inst.programs + "\\restore.log");
      const size_t entry = log.rfind(" -> A restore was cut short");
      ASSERT_NE(entry, std::string::npos);
      EXPECT_EQ(log.substr(log.rfind("\r\n", entry) + 2, 10), stampDay) << log.substr(0, entry);
    } else {
      EXPECT_EQ(recoveries.size(), told) << "round " << round << ": nothing to tell";
    }
    EXPECT_FALSE(FileExists(record)) << "round " << round;
    std::printf("round %d: killed %s, pair %s\n", round, NameOf(killed), bothNew ? "restored" : "as it was");
  }
  EXPECT_GT(cutAfterRecord, 0) << "no kill came after the restore had recorded what it would replace";

  // One clean restore: it sweeps what the kills left where it stages.
  EndEverything();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(PressCopyBack());
  HWND archive = FindTopWindow("#32770", "TAVRO Start - Archive - Backup", tvstart.id);
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<std::string> lines = ListTexts(archive, 120);
    return !lines.empty() && lines.back() == ">> Restore Daily Database Complete";
  }, kBound));
  ++runs;
  EXPECT_TRUE(ReadFileBytes(liveDb) == newDb);
}

}  // namespace
