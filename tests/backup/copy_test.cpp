// The copy primitives against real files: which files a scan copies, what it
// skips, where it stops, and what a failure reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backup/copy.h"
#include "core/event_log.h"
#include "platform/safe_copy.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/file_holder.h"

namespace {

std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('\\')); }

struct CopyTest : EngineTest {
  std::string src, dst;
  void SetUp() override {
    EngineTest::SetUp();
    src = work + "\\Codetbl\\Basic";
    dst = root + "\\Codetbl\\Basic";
    MakeDirs(src);
    MakeDirs(dst);
    CopyJob& job = run.job;
    job.StepLabel = "[0] Codetbl\\Basic";
    job.SourceDir = src + "\\";
    job.DestDir = dst;
  }
  void Source(const std::string& name, const std::string& bytes, int offset) {
    WriteFileBytes(src + "\\" + name, bytes);
    Touch(src + "\\" + name, offset);
  }
  void Copy(const std::string& name, const std::string& bytes, int offset) {
    WriteFileBytes(dst + "\\" + name, bytes);
    Touch(dst + "\\" + name, offset);
  }
  // The names of src matching pattern in the order the directory search
  // returns them, which is the order a scan uses.
  std::vector<std::string> ScanOrder(const char* pattern) const {
    std::vector<std::string> order;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((src + "\\" + pattern).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return order;
    do order.push_back(entry.cFileName);
    while (FindNextFileA(search, &entry));
    FindClose(search);
    return order;
  }
  // What a copy to destination cut short by a crash leaves: its temporary
  // file, part written, under the name this process would give it.
  std::string LeaveCutShortCopy(const std::string& destination, const std::string& part) {
    char temp[MAX_PATH + 1];
    EXPECT_TRUE(SafeCopyTempName(destination.c_str(), temp, sizeof temp));
    MakeDirs(DirectoryOf(temp));
    WriteFileBytes(temp, part);
    return temp;
  }
};

TEST_F(CopyTest, ScanCopiesOnlySourcesNewerThanTheirCopies) {
  struct Case {
    const char* name;
    int sourceOffset;
    int copyOffset;  // -1: no copy yet
    bool copied;
  } cases[] = {
      {"equal.db", 500, 500, false},
      {"copynewer.db", 500, 900, false},
      {"missing.db", 500, -1, true},
      {"older.db", 900, 500, true},
  };
  for (const Case& c : cases) {
    Source(c.name, std::string("new ") + c.name, c.sourceOffset);
    if (c.copyOffset >= 0) Copy(c.name, "old", c.copyOffset);
  }
  run.job.Pattern = "*.db";
  EXPECT_EQ(CopyMatching(run, true), 1);
  for (const Case& c : cases) {
    const std::string copy = dst + "\\" + c.name;
    EXPECT_EQ(ReadFileBytes(copy), c.copied ? std::string("new ") + c.name : "old") << c.name;
    if (c.copied) {
      EXPECT_EQ(LastWriteTime(copy), LastWriteTime(src + "\\" + c.name)) << c.name;
    }
  }
  // One " - Check" for the scan, one " - Copy" however many files it copies.
  EXPECT_EQ(outlets.progress,
            (std::vector<std::string>{"[0] Codetbl\\Basic - Check", "[0] Codetbl\\Basic - Copy"}));
  EXPECT_TRUE(outlets.boxes.empty());
  // A second scan finds everything up to date and copies nothing.
  run.job.Pattern = "*.db";
  EXPECT_EQ(CopyMatching(run, true), 1);
  EXPECT_FALSE(run.job.CopyShown);
}

TEST_F(CopyTest, ScanSkipsPlainDirectoriesAndDotNames) {
  Source("a.db", "a", 100);
  Source(".hidden.db", "h", 100);
  MakeDirs(src + "\\sub.db");
  run.job.Pattern = "*.db";
  EXPECT_EQ(CopyMatching(run, true), 1);
  EXPECT_EQ(ListNames(dst), std::vector<std::string>{"a.db"});
  EXPECT_TRUE(outlets.boxes.empty());
}

TEST_F(CopyTest, SubdirectoryWithFurtherAttributeBitsIsHandedToTheCopyAndFailsTheScan) {
  // Read-only is the usual case; Wine keeps no read-only bit on directories,
  // so the bits it does keep stand in for it there.
  const DWORD bits[] = {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM};
  int tried = 0;
  for (DWORD bit : bits) {
    SCOPED_TRACE(bit);
    const std::string sub = src + "\\odd.db";
    MakeDirs(sub);
    ASSERT_TRUE(SetFileAttributesA(sub.c_str(), FILE_ATTRIBUTE_DIRECTORY | bit));
    if (!(GetFileAttributesA(sub.c_str()) & bit)) {
      std::printf("attribute %lx is not kept on directories here; not tried\n", bit);
      SetFileAttributesA(sub.c_str(), FILE_ATTRIBUTE_DIRECTORY);
      continue;
    }
    ++tried;
    outlets.boxes.clear();
    run.job.Pattern = "*.db";
    EXPECT_EQ(CopyMatching(run, true), 0);
    ASSERT_EQ(outlets.boxes.size(), 1u);
    EXPECT_EQ(outlets.boxes[0].caption.rfind("TAVRO Start - Backup - Copy File (", 0), 0u) << outlets.boxes[0].caption;
    EXPECT_NE(outlets.boxes[0].text.find(dst + "\\odd.db"), std::string::npos) << outlets.boxes[0].text;
    EXPECT_TRUE(ListNames(dst).empty());
    SetFileAttributesA(sub.c_str(), FILE_ATTRIBUTE_DIRECTORY);
  }
  EXPECT_GT(tried, 0);
}

TEST_F(CopyTest, TablesNeedBothPatternsAndTheCompanionsAreCopiedEvenAfterAFailedFirst) {
  struct Case {
    bool db, mb;
    int result;
    const char* reportedPattern;  // the search path the box names, "" none
  } cases[] = {
      {true, true, 1, ""},
      {true, false, 0, "*.mb"},
      {false, true, 0, "*.db"},
  };
  for (const Case& c : cases) {
    RemoveTree(src);
    RemoveTree(dst);
    MakeDirs(src);
    MakeDirs(dst);
    outlets.boxes.clear();
    if (c.db) Source("t.db", "db", 100);
    if (c.mb) Source("t.mb", "mb", 100);
    SCOPED_TRACE(std::string("db ") + (c.db ? "yes" : "no") + ", mb " + (c.mb ? "yes" : "no"));
    EXPECT_EQ(CopyTables(run, true), c.result);
    EXPECT_EQ(FileExists(dst + "\\t.db"), c.db);
    EXPECT_EQ(FileExists(dst + "\\t.mb"), c.mb);
    if (*c.reportedPattern) {
      ASSERT_EQ(outlets.boxes.size(), 1u);
      EXPECT_NE(outlets.boxes[0].text.find(src + "\\" + c.reportedPattern), std::string::npos);
      EXPECT_EQ(outlets.boxes[0].caption.rfind("TAVRO Start - Backup - Find First File (", 0), 0u);
    } else {
      EXPECT_TRUE(outlets.boxes.empty());
    }
  }

  // A table held open by another program: its companions still get their
  // copies, and the one failure is shown once.
  outlets.boxes.clear();
  Source("u.db", "u db", 200);
  Source("u.mb", "u mb", 200);
  FileHolder holder(src + "\\u.db");
  ASSERT_TRUE(holder.held);
  EXPECT_EQ(CopyTables(run, true), 0);
  EXPECT_EQ(ReadFileBytes(dst + "\\u.mb"), "u mb");
  EXPECT_FALSE(FileExists(dst + "\\u.db"));
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Backup - Copy File (32)");
}

TEST_F(CopyTest, MissingSourceDirectoryFailsQuietlyWithoutAlert) {
  run.job.SourceDir = work + "\\Nowhere\\";
  EXPECT_EQ(CopyDb(run, false), 0);
  EXPECT_TRUE(outlets.boxes.empty());
  EXPECT_EQ(run.context.RunMessage, "TAVRO Start - Backup - Find First File (3)");
  EXPECT_EQ(BackupLog(), "");
}

TEST_F(CopyTest, HeldFilesInTheMiddleAreReportedOnceAndTheScanCopiesTheRest) {
  for (const char* name : {"a.db", "b.db", "c.db", "d.db", "e.db"}) Source(name, std::string("new ") + name, 200);
  const std::vector<std::string> order = ScanOrder("*.db");
  ASSERT_EQ(order.size(), 5u);

  // Two tables held open by another program, the second and the fourth found.
  FileHolder first(src + "\\" + order[1]);
  FileHolder second(src + "\\" + order[3]);
  ASSERT_TRUE(first.held && second.held);
  run.job.Pattern = "*.db";
  EXPECT_EQ(CopyMatching(run, true), 0);
  for (size_t i : {0u, 2u, 4u}) {
    EXPECT_EQ(ReadFileBytes(dst + "\\" + order[i]), "new " + order[i]) << order[i];
    EXPECT_EQ(LastWriteTime(dst + "\\" + order[i]), LastWriteTime(src + "\\" + order[i])) << order[i];
  }
  EXPECT_FALSE(FileExists(dst + "\\" + order[1]));
  EXPECT_FALSE(FileExists(dst + "\\" + order[3]));
  // Only the first failure is shown and logged.
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Backup - Copy File (32)");
  EXPECT_NE(outlets.boxes[0].text.find(dst + "\\" + order[1]), std::string::npos);
  EXPECT_EQ(LogLinesContaining("TAVRO Start - Backup - Copy File (32)"), 1);

  // A scan that may not alert shows nothing at all.
  outlets.boxes.clear();
  EXPECT_EQ(CopyMatching(run, false), 0);
  EXPECT_TRUE(outlets.boxes.empty());
}

// Copies under way together must show exactly what one copy after another
// shows: the same files, the first failure in the scan's order boxed, and the
// run's latest message the last failure's, also past the copies the scan may
// keep ahead.
TEST_F(CopyTest, CopiesUnderWayTogetherReportInTheScansOrder) {
  constexpr int kFiles = 20;
  for (const bool together : {true, false}) {
    SCOPED_TRACE(together ? "copies under way together" : "one copy after another");
    CopyRules rules;
    rules.copiesTogether = together;
    SetCopyRules(rules);
    RemoveTree(dst);
    MakeDirs(dst);
    outlets.boxes.clear();
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "t%02d.db", i);
      Source(name, std::string("new ") + name, 200);
    }
    const std::vector<std::string> order = ScanOrder("*.db");
    ASSERT_EQ(order.size(), static_cast<size_t>(kFiles));
    // The third found is held by another program (32); the sixteenth's copy
    // is read-only (5), far past the first.
    FileHolder held(src + "\\" + order[2]);
    ASSERT_TRUE(held.held);
    Copy(order[15], "read-only copy", 100);
    SetFileAttributesA((dst + "\\" + order[15]).c_str(), FILE_ATTRIBUTE_READONLY);

    run.job.Pattern = "*.db";
    EXPECT_EQ(CopyMatching(run, true), 0);
    for (int i = 0; i < kFiles; ++i) {
      if (i == 2 || i == 15) continue;
      EXPECT_EQ(ReadFileBytes(dst + "\\" + order[i]), "new " + order[i]) << order[i];
    }
    EXPECT_FALSE(FileExists(dst + "\\" + order[2]));
    EXPECT_EQ(ReadFileBytes(dst + "\\" + order[15]), "read-only copy");
    ASSERT_EQ(outlets.boxes.size(), 1u);
    EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Backup - Copy File (32)");
    EXPECT_NE(outlets.boxes[0].text.find(dst + "\\" + order[2]), std::string::npos);
    EXPECT_EQ(run.context.RunMessage, "TAVRO Start - Backup - Copy File (5)") << "the last failure is the latest message";
    SetFileAttributesA((dst + "\\" + order[15]).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  SetCopyRules(CopyRules{});
}

TEST_F(CopyTest, DestinationHeldByAnotherProgramIsReportedAsASharingViolation) {
  Source("a.db", "new", 900);
  Copy("a.db", "old", 500);
  FileHolder holder(dst + "\\a.db");
  ASSERT_TRUE(holder.held);
  run.job.Pattern = "*.db";
  EXPECT_EQ(CopyMatching(run, true), 0);
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Backup - Copy File (32)");
  EXPECT_NE(outlets.boxes[0].text.find(dst + "\\a.db"), std::string::npos);
}

TEST_F(CopyTest, CheckAndCopyResults) {
  struct Case {
    const char* what;
    bool source;
    int sourceOffset, copyOffset;  // copyOffset -1: no copy
    bool copyFlag, alert;
    int result;
    int boxes;
    bool copyReplaced;
  } cases[] = {
      {"newer source, copy flag clear", true, 900, 500, false, true, 0, 0, false},
      {"newer source, copy flag set", true, 900, 500, true, true, 2, 0, true},
      {"equal times", true, 500, 500, true, true, 1, 0, false},
      {"copy newer than source", true, 500, 900, true, true, 1, 0, false},
      {"no copy yet, copy flag clear", true, 500, -1, false, true, 0, 0, false},
      {"no copy yet, copy flag set", true, 500, -1, true, false, 2, 0, true},
      {"missing source, alert", false, 0, 500, true, true, 0, 1, false},
      {"missing source, no alert", false, 0, 500, true, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileA((src + "\\day.db").c_str());
    DeleteFileA((dst + "\\day.db").c_str());
    outlets.boxes.clear();
    if (c.source) Source("day.db", "live", c.sourceOffset);
    if (c.copyOffset >= 0) Copy("day.db", "old", c.copyOffset);
    CopyJob& job = run.job;
    job.SourceFile = src + "\\day.db";
    job.DestFile = dst + "\\day.db";
    job.CopyShown = false;
    EXPECT_EQ(CheckAndCopy(run, c.alert, c.copyFlag), c.result);
    EXPECT_EQ(static_cast<int>(outlets.boxes.size()), c.boxes);
    const std::string copy = ReadFileBytes(dst + "\\day.db");
    if (c.copyReplaced) EXPECT_EQ(copy, "live");
    else EXPECT_EQ(copy, c.copyOffset >= 0 ? "old" : "");
    if (!c.source) {
      EXPECT_EQ(run.context.RunMessage, "TAVRO Start - Backup - Open (Create) File (2)");
      if (c.boxes) {
        EXPECT_NE(outlets.boxes[0].text.find(src + "\\day.db"), std::string::npos);
      }
    }
  }
}

TEST_F(CopyTest, ComposedPathsBeyondThePlatformLimitFailWithTheOperationsCaption) {
  const std::string longDir = dir.path + "\\" + std::string(256 - dir.path.size() - 1, 'x');
  Source("a.db", "a", 100);

  // Search path too long: the scan's own failure, with the whole path.
  CopyJob& job = run.job;
  job.SourceDir = longDir + "\\";
  job.Pattern = "*.db";
  EXPECT_EQ(CopyMatching(run, true), 0);
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Backup - Find First File (206)");
  EXPECT_NE(outlets.boxes[0].text.find(longDir + "\\*.db"), std::string::npos);

  // Copy's path too long: a copy failure naming the full destination.
  job.SourceDir = src + "\\";
  job.DestDir = longDir;
  EXPECT_EQ(CopyDb(run, true), 0);
  ASSERT_EQ(outlets.boxes.size(), 2u);
  EXPECT_EQ(outlets.boxes[1].caption, "TAVRO Start - Backup - Copy File (206)");
  EXPECT_NE(outlets.boxes[1].text.find(longDir + "\\a.db"), std::string::npos);

  // Single source too long: the open's failure.
  job.SourceFile = longDir + "\\a.db";
  job.DestFile = dst + "\\a.db";
  EXPECT_EQ(CheckAndCopy(run, true, true), 0);
  ASSERT_EQ(outlets.boxes.size(), 3u);
  EXPECT_EQ(outlets.boxes[2].caption, "TAVRO Start - Backup - Open (Create) File (206)");
  EXPECT_FALSE(FileExists(dst + "\\a.db"));
}

TEST_F(CopyTest, LeftOverPartialCopyIsNeverScannedAndIsReplacedByTheNextCopy) {
  Source("a.db", "complete", 300);
  const std::string temp = LeaveCutShortCopy(dst + "\\a.db", "cut sho");
  // A partial file left in the source by a crashed copy is not copied either.
  LeaveCutShortCopy(src + "\\b.db", "cut");
  run.job.Pattern = "*.*";
  EXPECT_EQ(CopyMatching(run, true), 1);
  EXPECT_EQ(ReadFileBytes(dst + "\\a.db"), "complete");
  EXPECT_EQ(ListNames(dst), std::vector<std::string>{"a.db"});
  ReleaseStaging(run.context.staging);
  EXPECT_FALSE(FileExists(temp)) << "the run's end takes its own left-over";
}

TEST_F(CopyTest, ReadOnlyLeftOverOfACrashedCopyIsReplacedToo) {
  // Attributes travel with a copy, so a crash can leave a read-only partial.
  Source("a.db", "complete", 300);
  const std::string temp = LeaveCutShortCopy(dst + "\\a.db", "cut sho");
  ASSERT_TRUE(SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_READONLY));
  run.job.Pattern = "*.db";
  EXPECT_EQ(CopyMatching(run, true), 1);
  EXPECT_EQ(ReadFileBytes(dst + "\\a.db"), "complete");
  EXPECT_TRUE(DirExists(DirectoryOf(temp))) << "staged beside the directory";
  ReleaseStaging(run.context.staging);
  EXPECT_FALSE(FileExists(temp));
  EXPECT_FALSE(DirExists(DirectoryOf(temp))) << "the staging directory is left behind";
}

TEST_F(CopyTest, ParentDirectoriesAreCreatedUpperCaseButNotTheLastLevel) {
  run.job.DestDir = dir.path + "\\new\\deeper\\set";
  EXPECT_EQ(CreateParentDirs(run), 1);
  std::string upper = dir.path + "\\NEW\\DEEPER\\SET";
  CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
  EXPECT_EQ(run.job.DestDir, upper);
  EXPECT_EQ(ListNames(dir.path, "new"), std::vector<std::string>{"NEW"});
  EXPECT_EQ(ListNames(dir.path + "\\new"), std::vector<std::string>{"DEEPER"});
  EXPECT_TRUE(ListNames(dir.path + "\\new\\deeper").empty());
}

}  // namespace
