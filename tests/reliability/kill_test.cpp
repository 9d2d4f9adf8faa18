// The real program killed hard (TerminateProcess) while its backup run copies
// a large table, then started again: the previous copy is intact, nothing
// partial stands under a name that is picked up, and the next run completes.
#include "backup/copy.h"
#include "core/settings.h"
#include "platform/safe_copy.h"
#include "tests/reliability/program_fixture.h"

namespace {

constexpr DWORD kRunBound = 180000;  // bounds on waiting, never measured times
constexpr size_t kBigSize = 256u << 20;

// A large table of one repeated tag, written in pieces.
std::string WriteBig(const std::string& path, char tag) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "";
  const std::string piece(1u << 20, tag);
  DWORD written = 0;
  for (size_t done = 0; done < kBigSize; done += piece.size())
    WriteFile(f, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr);
  CloseHandle(f);
  return ReadFileBytes(path);
}

// The first temporary copy found in a staging directory, "" while none.
std::string TemporaryIn(const std::string& stage) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((stage + "\\.*.tvpart").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return "";
  FindClose(find);
  return stage + "\\" + entry.cFileName;
}

struct DesktopKilledProgram : DesktopProgramTest {};

TEST_F(DesktopKilledProgram, KilledDuringALargeCopyKeepsThePreviousCopyAndTheNextRunCompletes) {
  ASSERT_TRUE(Install());
  const std::string& root = work;
  const std::string big = root + "\\Data\\big.db";
  const std::string first = WriteBig(big, 'A');
  ASSERT_EQ(first.size(), kBigSize);
  for (const auto& [rel, state] : TreeState(root)) Remember(state.bytes);

  ASSERT_TRUE(Start());
  ASSERT_NE(StartBackup(), nullptr);
  ASSERT_TRUE(WaitForRunEnd());
  ++runs;
  const std::string copy = targets[0] + "\\Data\\big.db";
  const FileState good = StateOf(copy);
  ASSERT_TRUE(good.bytes == first);
  const std::string stage = targets[0] + "\\.tvstage";
  std::string temp;

  // A newer table; the program is killed while it copies it.
  bool killedMidCopy = false;
  std::string second;
  for (int attempt = 0; attempt < 3 && !killedMidCopy; ++attempt) {
    second = WriteBig(big, static_cast<char>('B' + attempt));
    Remember(second);
    ASSERT_NE(StartBackup(), nullptr);
    WaitUntil([&] {
      AnswerBoxes();
      // Only attributes are looked at: an open of the copy would get in the
      // way of the program's own replace.
      temp = TemporaryIn(stage);
      return !temp.empty() || LastWriteTime(copy) != good.time;
    }, kRunBound);
    if (!temp.empty()) {
      TerminateProcess(tvstart.handle, kTerminatedExitCode);
      WaitForSingleObject(tvstart.handle, kRunBound);
      killedMidCopy = StateOf(copy) == good;
    }
    if (!killedMidCopy) {
      ASSERT_TRUE(ReadFileBytes(copy) == second) << "the copy is neither the old nor the new table";
    }
  }
  ASSERT_TRUE(killedMidCopy) << "the copy was never caught in progress";
  ++faults;
  EndEverything();

  // The previous copy is intact; the cut-short temporary file is under a name
  // nothing picks up.
  EXPECT_EQ(ExpectKept(targets[0], {{"Data\\big.db", good}}), 0);
  EXPECT_EQ(ExpectNoPartials(targets[0]), 0);

  ASSERT_TRUE(Start());
  ASSERT_NE(StartBackup(), nullptr);
  ASSERT_TRUE(WaitForRunEnd());
  ++runs;
  EXPECT_TRUE(ReadFileBytes(copy) == second);
  EXPECT_FALSE(FileExists(temp)) << "the left-over temporary copy was not taken up by the next copy";
  GetLocalTime(&now);  // the program's run took the real date
  EXPECT_EQ(ExpectMirror(targets[0]), 0);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(DesktopKilledProgram, KilledDuringASnapshotCopyLeavesNoTemporaryFileAfterTheNextRun) {
  ASSERT_TRUE(Install());
  const std::string& root = work;
  // The day's event database, large: the run snapshots it first, under a
  // stem of its own start time, so no later run copies to the same name.
  SYSTEMTIME today;
  GetLocalTime(&today);
  char day[16];
  std::snprintf(day, sizeof day, "%04d%02d%02d", today.wYear, today.wMonth, today.wDay);
  const std::string live = root + "\\Data\\" + day + ".db";
  WriteFileBytes(root + "\\Data\\" + day + ".mb", "companion");
  const std::string stage = targets[0] + "\\Data\\.tvstage";

  bool killedMidCopy = false;
  for (int attempt = 0; attempt < 3 && !killedMidCopy; ++attempt) {
    EndEverything();
    RemoveTree(targets[0]);
    Remember(WriteBig(live, static_cast<char>('A' + attempt)));
    for (const auto& [rel, state] : TreeState(root)) Remember(state.bytes);
    ASSERT_TRUE(Start());
    ASSERT_NE(StartBackup(), nullptr);
    bool began = false;
    WaitUntil([&] {
      AnswerBoxes();
      const std::string caption = WindowText(ControlWindowOf(tvstart.id));
      began = began || caption == "Create Backup...";
      return !TemporaryIn(stage).empty() || (began && caption == "TAVRO Start");
    }, kRunBound);
    if (!TemporaryIn(stage).empty()) {
      TerminateProcess(tvstart.handle, kTerminatedExitCode);
      WaitForSingleObject(tvstart.handle, kRunBound);
      killedMidCopy = !TemporaryIn(stage).empty();
    }
  }
  ASSERT_TRUE(killedMidCopy) << "the snapshot copy was never caught in progress";
  ++faults;
  ++runs;
  EndEverything();
  EXPECT_EQ(ExpectNoPartials(targets[0]), 0);

  ASSERT_TRUE(Start());
  ASSERT_NE(StartBackup(), nullptr);
  ASSERT_TRUE(WaitForRunEnd());
  ++runs;
  EXPECT_EQ(CountLeftOvers(targets[0]), 0) << "the crashed run's temporary copy was kept";
  EXPECT_EQ(CountLeftOvers(work), 0);
  // The complete run took its own snapshot of the day, whole.
  const std::vector<std::string> snapshots = ListNames(targets[0] + "\\Data\\LAST", "*.db");
  ASSERT_FALSE(snapshots.empty());
  EXPECT_TRUE(ReadFileBytes(targets[0] + "\\Data\\LAST\\" + snapshots.back()) == ReadFileBytes(live));
  GetLocalTime(&now);  // the program's run took the real date
  EXPECT_EQ(ExpectMirror(targets[0]), 0);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
