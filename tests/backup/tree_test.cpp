// The backup set's sixteen directories: created in order and letter case,
// existing ones accepted, the first failure named.
#include <gtest/gtest.h>

#include "backup/backup_tree.h"
#include "backup/copy.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "tests/support/engine_fixture.h"

namespace {

// Runs CreateBackupTree against targets on disk and compares the TreeResult it returns with the
// directories that then exist. A target is published first, then the tree is created from the run,
// whose RunDate supplies the name of the dated directory under Info. The fifteen paths here are
// relative to the target, which is itself the sixteenth directory. The third Info entry holds only
// while RunDate is 22 July 2014, as SetUp leaves it.
const char* const kTreeDirs[] = {
    "Data",         "Data\\LAST",    "Data\\Log", "Data\\Log\\LAST", "Data\\CallerID", "Data\\Test",
    "Info",         "Info\\LAST",    "Info\\20140722", "Codetbl", "Codetbl\\Basic", "Codetbl\\Custom",
    "Doit",         "Bitmap",        "Programs",
};

struct TreeTest : EngineTest {
  void SetUp() override {
    EngineTest::SetUp();
    run.context.RunDate = MakeTime(2014, 7, 22, 23, 59, 58);
  }
  // The name of path's last level as the file system holds it.
  static std::string StoredName(const std::string& path) {
    // The lookup ignores letter case, but cFileName returns the name as stored, so a wrongly cased
    // directory shows up here where DirExists would accept it. Only the last level comes back, so
    // each parent needs a call of its own.
    WIN32_FIND_DATAA entry;
    HANDLE h = FindFirstFileA(path.c_str(), &entry);
    // No Windows file name can contain angle brackets, so this value never equals an expected
    // name.
    if (h == INVALID_HANDLE_VALUE) return "<none>";
    FindClose(h);
    return entry.cFileName;
  }
};

TEST_F(TreeTest, EmptyTargetGetsAllSixteenInTheirCaseAndAnUpperCaseRoot) {
  const std::string target = program + "\\save\\set";
  PublishTargets({target});
  // The run's date names the dated directory even when the clock has moved on.
  const SYSTEMTIME nextDay = MakeTime(2014, 7, 23, 0, 0, 5);
  PinLocalNow(&nextDay);
  const TreeResult tree = CreateBackupTree(run);
  EXPECT_EQ(tree.result, 1);
  EXPECT_EQ(StoredName(program + "\\save"), "SAVE");
  EXPECT_EQ(StoredName(target), "SET");
  for (const char* d : kTreeDirs) {
    const std::string path = target + "\\" + d;
    EXPECT_TRUE(DirExists(path)) << d;
    // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so "Doit" stays whole while
    // "Data\\Log\\LAST" becomes "LAST".
    const std::string last = std::string(d).substr(std::string(d).rfind('\\') + 1);
    EXPECT_EQ(StoredName(path), last) << d;
  }
  EXPECT_EQ(ListNames(target + "\\Info"), (std::vector<std::string>{"20140722", "LAST"}));
  EXPECT_EQ(tree.directory, target + "\\Programs");  // the last one made
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_EQ(BackupLog(), "");
}

TEST_F(TreeTest, CompleteTreeCountsEveryExistingDirectoryAsCreated) {
  PublishTargets({root});
  ASSERT_EQ(CreateBackupTree(run).result, 1);
  const TreeResult again = CreateBackupTree(run);
  EXPECT_EQ(again.result, 1);
  // The code is that of the last creation and is set on success too; callers must judge by result,
  // not by a zero code.
  EXPECT_EQ(again.code, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(again.caption, "TAVRO Start - Backup - Programs Dir (183)");
  EXPECT_EQ(again.directory, root + "\\Programs");
}

TEST_F(TreeTest, FirstFailureStopsTheTreeAndNamesItsDirectory) {
  struct Case {
    const char* what;
    std::string target;
    std::string destDir;
  } cases[] = {
      {"missing drive", "q:\\save", "Q:\\SAVE"},
      {"missing share", "\\\\nohost\\noshare\\save", "\\\\NOHOST\\NOSHARE\\SAVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PublishTargets({c.target});
    const TreeResult tree = CreateBackupTree(run);
    EXPECT_EQ(tree.result, 0);
    EXPECT_FALSE(tree.stepsMayRun);
    EXPECT_EQ(tree.directory, c.destDir);
    // rfind with position 0 is a prefix test. The number after the bracket is left open because a
    // missing drive and a missing share can fail with different codes.
    EXPECT_EQ(tree.caption.rfind("TAVRO Start - Backup - Create Directory (", 0), 0u) << tree.caption;
    EXPECT_NE(tree.code, 0u);
    EXPECT_TRUE(outlets.boxes.empty());
  }
}

TEST_F(TreeTest, StrayFileStopsOnlyTheDirectoriesBelowIt) {
  struct Case {
    const char* stray;       // a file where this directory of the tree belongs
    const char* caption;
    bool stepsMayRun;
    std::vector<const char*> missing;  // what cannot exist afterwards
  } cases[] = {
      {"Doit", "TAVRO Start - Backup - Doit Dir (183)", true, {"Doit"}},
      {"Info\\LAST", "TAVRO Start - Backup - Info\\Last Dir (183)", true, {"Info\\LAST"}},
      {"Data", "TAVRO Start - Backup - Data Dir (183)", true,
       {"Data", "Data\\LAST", "Data\\Log", "Data\\Log\\LAST", "Data\\CallerID", "Data\\Test"}},
      {"", "TAVRO Start - Backup - Create Directory (183)", false, {}},  // the target itself is a file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stray);
    RemoveTree(root);
    MakeDirs(root);
    const std::string stray = *c.stray ? root + "\\" + c.stray : root;
    if (!*c.stray) RemoveTree(root);
    // The stray file needs its parent: for "Info\\LAST" this makes Info beforehand, which the tree
    // then accepts as existing.
    MakeDirs(stray.substr(0, stray.rfind('\\')));
    WriteFileBytes(stray, "not a directory");
    PublishTargets({root});

    const TreeResult tree = CreateBackupTree(run);
    EXPECT_EQ(tree.result, 0);
    // A failure below the target gives result 0 yet lets the steps run; only an unusable target
    // forbids them.
    EXPECT_EQ(tree.stepsMayRun, c.stepsMayRun);
    EXPECT_EQ(tree.code, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(tree.caption, c.caption);
    std::string named = stray;  // the target itself is named as the creation had it, upper-cased
    if (!*c.stray) CharUpperBuffA(named.data(), static_cast<DWORD>(named.size()));
    // With "Data" blocked, its five subdirectories cannot be made either, yet the report must
    // still name Data, the first failure.
    EXPECT_EQ(tree.directory, named);
    EXPECT_TRUE(FileExists(stray)) << "the stray file is never touched";
    if (!c.stepsMayRun) continue;
    for (const char* d : kTreeDirs) {
      bool expectMissing = false;
      for (const char* m : c.missing) expectMissing = expectMissing || std::string(d) == m;
      // Directories outside the blocked branch must exist: a stray "Data" leaves six missing and
      // the other nine made.
      EXPECT_EQ(DirExists(root + "\\" + d), !expectMissing) << d;
    }
  }
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_F(TreeTest, NewDayAddsOneDatedDirectory) {
  PublishTargets({root});
  ASSERT_EQ(CreateBackupTree(run).result, 1);
  // Three seconds after the first run's date, but past midnight, so only the dated name changes
  // and the earlier day's directory stays.
  run.context.RunDate = MakeTime(2014, 7, 23, 0, 0, 1);
  ASSERT_EQ(CreateBackupTree(run).result, 1);
  EXPECT_EQ(ListNames(root + "\\Info"), (std::vector<std::string>{"20140722", "20140723", "LAST"}));
}

}  // namespace
