// Restore round trips of every kind after a run with a vanished target and a
// run with a held file: the live files equal the chosen snapshot byte for
// byte and the error directory holds what they were before. A restore whose
// live file is held by another program replaces nothing, and completes once
// the file is let go.
#include <cstdio>

#include "backup/account.h"
#include "backup/copy.h"
#include "core/settings.h"
#include "restore/restore_run.h"
#include "tests/harness/harness.h"
#include "tests/reliability/reliability_fixture.h"

namespace {

struct RestoreAfterFaults : ReliabilityTest {
  // Live files of a kind (relative to the WorkDir) and where the snapshot of
  // stem keeps each one (relative to the target).
  std::vector<MirroredFile> KindFiles(int kind, const std::string& stem) const {
    std::vector<MirroredFile> files;
    if (kind == kRestoreDaily) {
      for (const char* ext : {"db", "mb"}) files.push_back({DayDb(ext), "Data\\LAST\\" + stem + "." + ext});
    } else if (kind == kRestoreLog) {
      for (const char* ext : {"db", "mb"}) files.push_back({MonthDb(ext), "Data\\Log\\LAST\\" + stem + "." + ext});
    } else {
      for (const char* name : FullInfoFiles) files.push_back({std::string("Info\\") + name, "Info\\LAST\\" + stem + "\\" + name});
      for (const char* name : StatusInfoFiles) files.push_back({std::string("Info\\") + name, "Info\\LAST\\" + stem + "\\" + name});
    }
    return files;
  }
  std::string ErrorDir(int kind) const {
    char name[64];
    std::snprintf(name, sizeof name, "Error\\%04d%02d%02d\\%02d%02d%02d%s", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond, kind == kRestoreDaily ? " - DATA" : kind == kRestoreLog ? " - LOG" : " - INFO");
    return work + "\\" + name;
  }
  std::string Restore(RestoreKind kind, int target, const std::string& stem) {
    RestoreRequest r;
    r.kind = kind;
    r.target = target;
    std::snprintf(r.stem, sizeof r.stem, "%s", stem.c_str());
    if (kind == kRestoreInfo) InfoRestoreWorker(new RestoreRequest(r));
    else DataRestoreWorker(new RestoreRequest(r));
    return outlets.lines.empty() ? std::string() : outlets.lines.back().text;
  }
  void ChangeLive() {
    for (RestoreKind kind : {kRestoreDaily, kRestoreLog, kRestoreInfo})
      for (const MirroredFile& f : KindFiles(kind, "")) Put(f.source);
  }
  // The live files equal the snapshot, and the error directory holds what
  // was live before; adds to the figures.
  void ExpectRoundTrip(int kind, const std::string& target, const std::string& stem,
                       const std::map<std::string, FileState>& before, const std::string& errDir) {
    for (const MirroredFile& f : KindFiles(kind, stem)) {
      checked += 2;
      const std::string live = ReadFileBytes(work + "\\" + f.source);
      const bool restored = live == ReadFileBytes(target + "\\" + f.copy) && !live.empty();
      const size_t slash = f.source.rfind('\\');
      const bool saved = ReadFileBytes(errDir + "\\" + f.source.substr(slash + 1)) == before.at(f.source).bytes;
      EXPECT_TRUE(restored) << f.source << " is not the snapshot's " << f.copy;
      EXPECT_TRUE(saved) << f.source << " as it was is not in " << errDir;
      lost += saved ? 0 : 1;
    }
  }
  std::map<std::string, FileState> Live(int kind) const {
    std::map<std::string, FileState> state;
    for (const MirroredFile& f : KindFiles(kind, "")) state[f.source] = StateOf(work + "\\" + f.source);
    return state;
  }
};

TEST_F(RestoreAfterFaults, EveryKindRestoresTheChosenSnapshotAndSavesWhatWasThere) {
  targets.push_back(program + "\\third");
  Configure();
  FillWorkDir();
  Backup();
  const std::string first = RunStem();

  // A run during which target 1 is replaced by a file.
  ChangeLive();
  AdvanceMinutes(10);
  {
    const std::string gone = targets[1], away = gone + ".away";
    ProgressHook hook([&](const std::string& text) {
      if (text == "[1] Data - Check" && MoveFileA(gone.c_str(), away.c_str())) WriteFileBytes(gone, "file");
    });
    Backup();
    ASSERT_TRUE(DeleteFileA(gone.c_str()));
    ASSERT_TRUE(MoveFileA(away.c_str(), gone.c_str()));
  }
  const std::string second = RunStem();
  ++faults;

  // A run during which a table of the day is held by another program.
  ChangeLive();
  AdvanceMinutes(10);
  {
    Process holder = HoldFile(work + "\\Data\\alarms.db");
    ASSERT_NE(holder.handle, nullptr);
    Backup();
    TerminateProcess(holder.handle, 0);
    WaitForSingleObject(holder.handle, 30000);
    CloseHandle(holder.handle);
  }
  const std::string third = RunStem();
  ++faults;
  outlets.answer = IDYES;

  struct Case {
    RestoreKind kind;
    int target;
    std::string stem;
  };
  const Case cases[] = {
      {kRestoreDaily, 0, second}, {kRestoreLog, 0, second}, {kRestoreInfo, 0, second},  // taken beside a fault
      {kRestoreDaily, 1, first},  {kRestoreLog, 1, third},  {kRestoreInfo, 1, first},   // the target that vanished
      {kRestoreDaily, 2, third},  {kRestoreInfo, 2, third},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " target " + std::to_string(c.target) + " stem " + c.stem);
    ChangeLive();
    AdvanceMinutes(1);
    const auto before = Live(c.kind);
    const std::string errDir = ErrorDir(c.kind);
    const std::string end = Restore(c.kind, c.target, c.stem);
    EXPECT_NE(end.find("Complete"), std::string::npos) << end;
    EXPECT_EQ(end.find("Incomplete"), std::string::npos) << end;
    ExpectRoundTrip(c.kind, targets[c.target], c.stem, before, errDir);
  }
  EXPECT_EQ(ExpectNoPartials(work), 0);
}

TEST_F(RestoreAfterFaults, AHeldLiveFileStopsTheRestoreBeforeAnythingIsReplaced) {
  Configure();
  FillWorkDir();
  Backup();
  const std::string stem = RunStem();
  outlets.answer = IDYES;
  for (RestoreKind kind : {kRestoreDaily, kRestoreLog, kRestoreInfo}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    ChangeLive();
    AdvanceMinutes(1);
    const auto before = Live(kind);
    const std::string heldFile = work + "\\" + KindFiles(kind, stem).back().source;
    {
      Process holder = HoldFile(heldFile);
      ASSERT_NE(holder.handle, nullptr);
      ++faults;
      const std::string end = Restore(kind, 0, stem);
      EXPECT_NE(end.find("Incomplete"), std::string::npos) << end;
      TerminateProcess(holder.handle, 0);
      WaitForSingleObject(holder.handle, 30000);
      CloseHandle(holder.handle);
    }
    // Every live file is what it was, or its earlier state is saved.
    for (const auto& [rel, state] : before) {
      ++checked;
      bool kept = StateOf(work + "\\" + rel) == state;
      for (const auto& [saved, copy] : TreeState(work + "\\Error")) kept = kept || copy.bytes == state.bytes;
      EXPECT_TRUE(kept) << rel;
      lost += kept ? 0 : 1;
    }
    EXPECT_TRUE(StateOf(heldFile) == before.at(KindFiles(kind, stem).back().source)) << "the held file was replaced";
    AdvanceMinutes(1);
    const auto released = Live(kind);
    const std::string errDir = ErrorDir(kind);
    EXPECT_EQ(Restore(kind, 0, stem).find(">> Restore"), 0u);
    EXPECT_EQ(outlets.lines.back().text.find("Incomplete"), std::string::npos) << outlets.lines.back().text;
    ExpectRoundTrip(kind, targets[0], stem, released, errDir);
  }
}

TEST_F(RestoreAfterFaults, TwoRestoresWithinOneSecondKeepWhatWasLiveBeforeTheFirst) {
  Configure();
  FillWorkDir();
  Backup();
  const std::string first = RunStem();
  ChangeLive();
  AdvanceMinutes(5);
  Backup();
  const std::string second = RunStem();
  // The state of the day that no backup holds yet.
  ChangeLive();
  AdvanceMinutes(1);
  for (RestoreKind kind : {kRestoreDaily, kRestoreLog, kRestoreInfo}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    const auto original = Live(kind);
    const std::string errDir = ErrorDir(kind);
    // The operator restores one snapshot, then at once another: both runs
    // start within the same second and share its error directory.
    EXPECT_EQ(Restore(kind, 0, first).find("Incomplete"), std::string::npos);
    ++faults;
    EXPECT_EQ(Restore(kind, 0, second).find("Incomplete"), std::string::npos);
    for (const auto& [rel, state] : original) {
      ++checked;
      const size_t slash = rel.rfind('\\');
      const bool saved = ReadFileBytes(errDir + "\\" + rel.substr(slash + 1)) == state.bytes;
      EXPECT_TRUE(saved) << rel << " as it was before the first restore is gone";
      lost += saved ? 0 : 1;
    }
    for (const MirroredFile& f : KindFiles(kind, second)) {
      EXPECT_TRUE(ReadFileBytes(work + "\\" + f.source) == ReadFileBytes(targets[0] + "\\" + f.copy)) << f.source;
    }
  }
}

}  // namespace
