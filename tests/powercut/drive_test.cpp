// The power-cut drive as a Windows program sees it under Wine: the calls the
// product's copies make (CopyFile, WriteFile, FlushFileBuffers, the rename
// over a copy) and what a cut leaves of each. FlushFileBuffers has to reach
// the file system as a flush, or no product fix could be seen to work here.
#include <cstdio>

#include "tests/powercut/powercut_fixture.h"

namespace {

struct PowerCutDriveUnderWine : PowerCutTest {
  uint64_t Counter(const char* name) { return PowerCutCounters(drive)[name]; }

  // Writes bytes into a new file; flushed through its handle when asked.
  bool WriteNew(const std::string& path, const std::string& bytes, bool flush) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (ok && flush) ok = FlushFileBuffers(f);
    CloseHandle(f);
    return ok && written == bytes.size();
  }
  bool Flush(const std::string& path) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = FlushFileBuffers(f);
    CloseHandle(f);
    return ok != FALSE;
  }
};

TEST_F(PowerCutDriveUnderWine, FlushFileBuffersIsAFlushOfTheFileSystem) {
  const std::string file = root + "\\flushed.db";
  const uint64_t flushes = Counter("flushes");
  ASSERT_TRUE(WriteNew(file, "flushed through its handle", true));
  // The counters are the whole drive's: at least this flush.
  EXPECT_GE(Counter("flushes"), flushes + 1) << "FlushFileBuffers did not reach the file system as fsync";
  ASSERT_TRUE(PowerCutCommand(drive, "cut"));
  EXPECT_EQ(ReadFileBytes(file), "flushed through its handle");
}

// A copy published by a rename over the previous copy: only data flushed
// before the rename survives a cut; without the flush the final name holds
// nothing and the previous good copy is gone too.
TEST_F(PowerCutDriveUnderWine, ARenameOverACopyKeepsOnlyFlushedData) {
  struct Case {
    const char* how;
    bool copyFile;  // CopyFileA into the temporary file, else WriteFile
    bool flush;
    bool survives;
  };
  const Case cases[] = {
      {"written, renamed", false, false, false},
      {"written, flushed, renamed", false, true, true},
      {"CopyFile, renamed", true, false, false},
      {"CopyFile, flushed, renamed", true, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string source = root + "\\source" + std::to_string(n) + ".db";
    const std::string final = root + "\\copy" + std::to_string(n) + ".db";
    const std::string temp = root + "\\.copy" + std::to_string(n) + ".db.tvpart";
    ++n;
    const std::string newer(200000, static_cast<char>('a' + n));
    Put(source, newer);
    SetLastWriteTime(source, 130486464000000000ULL + n * kSecond);
    ASSERT_TRUE(WriteNew(final, "the previous good copy", false));
    WriteBack();  // the source and the previous copy are on the disk

    if (c.copyFile) {
      ASSERT_TRUE(CopyFileA(source.c_str(), temp.c_str(), FALSE));
      if (c.flush) {
        ASSERT_TRUE(Flush(temp));
      }
    } else {
      ASSERT_TRUE(WriteNew(temp, newer, c.flush));
    }
    ASSERT_TRUE(MoveFileExA(temp.c_str(), final.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(ReadFileBytes(final) == newer) << "before the cut the view shows the written data";
    ASSERT_TRUE(PowerCutCommand(drive, "cut"));

    const std::string after = ReadFileBytes(final);
    EXPECT_FALSE(FileExists(temp));
    if (c.survives) {
      EXPECT_TRUE(after == newer) << after.size() << " bytes";
    } else {
      EXPECT_TRUE(after.empty()) << "the unflushed copy's data survived the cut (" << after.size() << " bytes)";
      if (c.copyFile) {
        // The platform's copy gave the file the source's last-write time at
        // once: the empty copy looks as new as its source.
        EXPECT_EQ(LastWriteTime(final), LastWriteTime(source));
      }
    }
  }
}

// The WorkDir's own files and directories: what a cut keeps of names and of
// an in-place rewrite the suite makes without a flush.
TEST_F(PowerCutDriveUnderWine, NamesStayAndUnflushedRewritesGo) {
  const std::string dir = root + "\\Data\\Log";
  MakeDirs(dir);
  const std::string table = dir + "\\201407.db";
  ASSERT_TRUE(WriteNew(table, "version one", true));
  HANDLE f = CreateFileA(table.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(f, "VERSION TWO, longer", 19, &written, nullptr));
  CloseHandle(f);
  EXPECT_EQ(ReadFileBytes(table), "VERSION TWO, longer");
  ASSERT_TRUE(PowerCutCommand(drive, "cut"));
  EXPECT_TRUE(DirExists(dir));
  EXPECT_EQ(ReadFileBytes(table), "version one");
}

}  // namespace
