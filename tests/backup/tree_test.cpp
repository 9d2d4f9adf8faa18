// The backup set's sixteen directories: created in order and letter case,
// existing ones accepted, the first failure named.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "backup/backup_tree.h"
#include "backup/copy.h"
#include "platform/clock.h"
#include "tests/backup/engine_fixture.h"

namespace {

const char* const kTreeDirs[] = {
    "Data",         "Data\\LAST",    "Data\\Log", "Data\\Log\\LAST", "Data\\CallerID", "Data\\Test",
    "Info",         "Info\\LAST",    "Info\\20140722", "Codetbl", "Codetbl\\Basic", "Codetbl\\Custom",
    "Doit",         "Bitmap",        "Programs",
};

struct TreeTest : EngineTest {
  void SetUp() override {
    EngineTest::SetUp();
    TheRun().RunDate = MakeTime(2014, 7, 22, 23, 59, 58);
  }
  // The name of path's last level as the file system holds it.
  static std::string StoredName(const std::string& path) {
    WIN32_FIND_DATAA entry;
    HANDLE h = FindFirstFileA(path.c_str(), &entry);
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
  EXPECT_EQ(CreateBackupTree(), 1);
  EXPECT_EQ(StoredName(program + "\\save"), "SAVE");
  EXPECT_EQ(StoredName(target), "SET");
  for (const char* d : kTreeDirs) {
    const std::string path = target + "\\" + d;
    EXPECT_TRUE(DirExists(path)) << d;
    const std::string last = std::string(d).substr(std::string(d).rfind('\\') + 1);
    EXPECT_EQ(StoredName(path), last) << d;
  }
  EXPECT_EQ(ListNames(target + "\\Info"), (std::vector<std::string>{"20140722", "LAST"}));
  EXPECT_EQ(TheCopyJob().DestDir, target + "\\Programs");
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_EQ(BackupLog(), "");
}

TEST_F(TreeTest, CompleteTreeCountsEveryExistingDirectoryAsCreated) {
  PublishTargets({root});
  ASSERT_EQ(CreateBackupTree(), 1);
  EXPECT_EQ(CreateBackupTree(), 1);
  EXPECT_EQ(TheRun().RunMessage, "TAVRO Start - Backup - Programs Dir (183)");
  EXPECT_EQ(TheCopyJob().DestDir, root + "\\Programs");
}

TEST_F(TreeTest, FirstFailureStopsTheTreeAndNamesItsDirectory) {
  struct Case {
    const char* what;
    std::string target;
    std::string blocker;  // a file where a directory must go, "" none
    std::string destDir;
    std::string caption;
  } cases[] = {
      {"missing drive", "q:\\save", "", "Q:\\SAVE", "TAVRO Start - Backup - Create Directory ("},
      {"missing share", "\\\\nohost\\noshare\\save", "", "\\\\NOHOST\\NOSHARE\\SAVE",
       "TAVRO Start - Backup - Create Directory ("},
      {"file in place of Doit", root, root + "\\Doit", root + "\\Doit", "TAVRO Start - Backup - Doit Dir (183)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveTree(root);
    if (!c.blocker.empty()) {
      MakeDirs(root);
      WriteFileBytes(c.blocker, "not a directory");
    }
    PublishTargets({c.target});
    EXPECT_EQ(CreateBackupTree(), 0);
    EXPECT_EQ(TheCopyJob().DestDir, c.destDir);
    EXPECT_EQ(TheRun().RunMessage.rfind(c.caption, 0), 0u) << TheRun().RunMessage;
    EXPECT_TRUE(outlets.boxes.empty());
  }
  // The Doit case: everything before it exists, Bitmap and Programs were not tried.
  for (const char* d : {"Data\\Log\\LAST", "Info\\20140722", "Codetbl\\Custom"}) EXPECT_TRUE(DirExists(root + "\\" + d)) << d;
  EXPECT_FALSE(DirExists(root + "\\Bitmap"));
  EXPECT_FALSE(DirExists(root + "\\Programs"));
}

TEST_F(TreeTest, NewDayAddsOneDatedDirectory) {
  PublishTargets({root});
  ASSERT_EQ(CreateBackupTree(), 1);
  TheRun().RunDate = MakeTime(2014, 7, 23, 0, 0, 1);
  ASSERT_EQ(CreateBackupTree(), 1);
  EXPECT_EQ(ListNames(root + "\\Info"), (std::vector<std::string>{"20140722", "20140723", "LAST"}));
}

}  // namespace
