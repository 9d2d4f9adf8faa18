// Faults of the targets and of the files during a run: a target directory
// that disappears in the middle of a run (renamed away, or replaced by a
// file) and comes back, and files held open without sharing by another
// process in the WorkDir and in the targets.
#include <cctype>
#include <set>

#include "backup/copy.h"
#include "core/settings.h"
#include "tests/harness/harness.h"
#include "tests/reliability/reliability_fixture.h"

namespace {

void Release(Process& p) {
  if (!p.handle) return;
  TerminateProcess(p.handle, 0);
  WaitForSingleObject(p.handle, 30000);
  CloseHandle(p.handle);
  p = {};
}

std::vector<std::string> ErrorLines(const std::string& log) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.find("(ERROR)") != std::string::npos) lines.push_back(line.substr(line.find("->")));
    start = end + 2;
  }
  return lines;
}

struct Vanish {
  const char* step;   // the progress text at which target 1 goes
  bool becomesFile;   // replaced by a file of the same name, or only renamed away
};

struct TargetVanishes : ReliabilityTest, ::testing::WithParamInterface<Vanish> {};

TEST_P(TargetVanishes, MidRunReportsOnceBacksUpTheOthersAndCompletesWhenBack) {
  const Vanish v = GetParam();
  targets.push_back(program + "\\third");
  Configure();
  FillWorkDir();
  Backup();
  ASSERT_EQ(ExpectAllMirrored(), 0);
  ASSERT_TRUE(outlets.boxes.empty());

  ChangeEverything();
  AdvanceMinutes(5);
  const std::string gone = targets[1];
  const std::string away = gone + ".away";
  std::map<std::string, FileState> atVanish;
  bool vanished = false;
  {
    ProgressHook hook([&](const std::string& text) {
      if (vanished || text != v.step) return;
      vanished = MoveFileA(gone.c_str(), away.c_str()) != 0;
      if (v.becomesFile) WriteFileBytes(gone, "not a directory");
      atVanish = TreeState(away);
    });
    Backup();
  }
  ASSERT_TRUE(vanished) << "the run never showed " << v.step;
  ++faults;

  // Only target 1 reports, and no step reports twice.
  const std::string lowerGone = Lower(gone);
  std::set<std::string> seen;
  for (const RecordedBox& b : outlets.boxes) {
    EXPECT_NE(Lower(b.text).find(lowerGone), std::string::npos) << b.text;
    EXPECT_TRUE(seen.insert(b.caption + "|" + b.text).second) << "reported twice: " << b.text;
  }
  EXPECT_FALSE(outlets.boxes.empty());
  std::set<std::string> errors;
  for (const std::string& line : ErrorLines(BackupLog())) {
    EXPECT_NE(line.find("[1]"), std::string::npos) << line;
    EXPECT_TRUE(errors.insert(line).second) << "logged twice: " << line;
  }
  EXPECT_FALSE(errors.empty());
  // The other targets were backed up in full meanwhile; what the target held
  // when it went is untouched.
  EXPECT_EQ(ExpectMirror(targets[0]), 0);
  EXPECT_EQ(ExpectMirror(targets[2]), 0);
  EXPECT_EQ(ExpectKept(away, atVanish), 0);

  const size_t boxesBefore = outlets.boxes.size();
  if (v.becomesFile) {
    // A file where the target should be: the tree reports once, then silence.
    AdvanceMinutes(5);
    Backup();
    ASSERT_EQ(outlets.boxes.size(), boxesBefore + 1);
    EXPECT_NE(outlets.boxes.back().caption.find("Backup - Create Directory"), std::string::npos);
    EXPECT_EQ(LogLines("[1] Backup - Create Directory (ERROR)"), 1);
    AdvanceMinutes(5);
    Backup();
    EXPECT_EQ(outlets.boxes.size(), boxesBefore + 1);
    EXPECT_EQ(LogLines("[1] Backup - Create Directory (ERROR)"), 1);
    // Back again: one OK line for the tree.
    ASSERT_TRUE(DeleteFileA(gone.c_str()));
    ASSERT_TRUE(MoveFileA(away.c_str(), gone.c_str()));
  }
  // A directory that is merely missing is made again by the next run.
  AdvanceMinutes(5);
  Backup();
  EXPECT_EQ(outlets.boxes.size(), boxesBefore + (v.becomesFile ? 1 : 0));
  EXPECT_EQ(LogLines("[1] Backup - Create Directory (OK)"), v.becomesFile ? 1 : 0);
  for (const std::string& line : errors) {
    // Every step that logged its failure logs its recovery once.
    const std::string step = line.substr(3, line.find(" (ERROR)") - 3);
    EXPECT_EQ(LogLines(step + " (OK)"), 1) << step;
  }
  if (!v.becomesFile) {
    EXPECT_EQ(ExpectKept(away, atVanish), 0);
  }
  EXPECT_EQ(ExpectAllMirrored(), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, TargetVanishes,
                         ::testing::Values(Vanish{"[1] Data - Check", false}, Vanish{"[1] Data - Check", true},
                                           Vanish{"[1] Codetbl - Check", false},
                                           Vanish{"[1] Codetbl - Check", true},
                                           Vanish{"[1] Info - Check", true}),
                         [](const auto& info) {
                           std::string name = info.param.step;
                           std::string out;
                           for (char c : name)
                             if (std::isalnum(static_cast<unsigned char>(c))) out += c;
                           return out + (info.param.becomesFile ? "ReplacedByFile" : "RenamedAway");
                         });

struct HeldFiles : ReliabilityTest {};

TEST_F(HeldFiles, ReportOncePerFailingStepAndAreCopiedOnceReleased) {
  Configure();
  FillWorkDir();
  Backup();
  ASSERT_EQ(ExpectAllMirrored(), 0);
  ChangeEverything();
  AdvanceMinutes(5);

  const std::string heldTargetCopies[] = {targets[0] + "\\Codetbl\\codes.ini", targets[1] + "\\Bitmap\\map.bmp"};
  std::map<std::string, FileState> before;
  for (const std::string& copy : heldTargetCopies) before[copy.substr(program.size() + 1)] = StateOf(copy);
  Process holders[] = {HoldFile(work + "\\" + DayDb()), HoldFile(heldTargetCopies[0]), HoldFile(heldTargetCopies[1])};
  for (const Process& p : holders) ASSERT_NE(p.handle, nullptr) << "tvhold.exe could not hold its file";
  faults += 3;

  Backup();
  // The day's database cannot be read: the snapshot step passes silently, the
  // Data step of each target fails once; each held copy fails its own step.
  EXPECT_EQ(outlets.boxes.size(), 4u);
  EXPECT_EQ(LogLines("[0] Backup - DATA (ERROR)"), 1);
  EXPECT_EQ(LogLines("[1] Backup - DATA (ERROR)"), 1);
  EXPECT_EQ(LogLines("[0] Backup - CODETBL (ERROR)"), 1);
  EXPECT_EQ(LogLines("[1] Backup - BITMAP (ERROR)"), 1);
  EXPECT_EQ(LogLines("LAST DATA (ERROR)"), 0);
  const std::string log = BackupLog();

  AdvanceMinutes(5);
  Backup();  // still held: nothing new shown or logged
  EXPECT_EQ(outlets.boxes.size(), 4u);
  EXPECT_EQ(BackupLog(), log);

  for (Process& p : holders) Release(p);
  // The held copies were never replaced by anything partial.
  EXPECT_EQ(ExpectKept(program, before), 0);
  AdvanceMinutes(5);
  Backup();
  EXPECT_EQ(outlets.boxes.size(), 4u);
  for (const char* line : {"[0] Backup - DATA (OK)", "[1] Backup - DATA (OK)", "[0] Backup - CODETBL (OK)",
                           "[1] Backup - BITMAP (OK)"}) {
    EXPECT_EQ(LogLines(line), 1) << line;
  }
  EXPECT_EQ(ExpectAllMirrored(), 0);
  // The day's database, unreadable while held, gets its snapshot now.
  const FileState live = StateOf(work + "\\" + DayDb());
  for (const std::string& t : targets) {
    bool found = false;
    for (const auto& [rel, state] : TreeState(t + "\\Data\\LAST")) found = found || state == live;
    EXPECT_TRUE(found) << "no snapshot of the released day's database in " << t;
  }
}

}  // namespace
