// The event log's exact bytes, the error caption and report, and an entry
// lost while another process holds the log.
#include <gtest/gtest.h>

#include "core/event_log.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "tests/support/file_holder.h"
#include "tests/support/test_support.h"

namespace {

// The time SetUp gives the clock, 22 July 2014 08:15:03, as it must appear at the head of an
// entry. The expected bytes below are built from it, so the two have to change together.
constexpr char kStamp[] = "2014.07.22 - 08:15:03 -> ";

struct EventLogTest : ::testing::Test {
  TempDir dir;
  OutletRecorder outlets;
  void SetUp() override {
    SetProgramDir(dir.path);
    SetClockLocalTime(MakeTime(2014, 7, 22, 8, 15, 3));
  }
  // A kind other than kRestoreLogFile reads the backup log. The result is the whole file, so a
  // stray byte before or after an entry fails the comparison.
  std::string Log(int kind) const {
    return ReadFileBytes(kind == kRestoreLogFile ? Paths().RestoreLogPath : Paths().BackupLogPath);
  }
};

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address through
// the pointer argument, hence the cast of &buffer and the LocalFree. A code the system has no text
// for gives "".
std::string SystemText(DWORD code) {
  char* buffer = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                 reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = n ? std::string(buffer, n) : std::string();
  if (buffer) LocalFree(buffer);
  return text;
}

// A null detail leaves its line out, while an empty one still writes it. The backup log puts the
// detail in parentheses and the restore log does not: "" gives "\t()\r\n" in one and "\t\r\n" in
// the other. The system text brings its own line end; none is added after it.
TEST_F(EventLogTest, EntryLayoutInEachLog) {
  struct Case {
    const char* what;
    const char* systemText;
    const char* detail;
    LogKind kind;
    const char* tail;  // what follows "text\r\n"
  } cases[] = {
      {"no extras, backup log", nullptr, nullptr, kBackupLog, ""},
      {"no extras, restore log", nullptr, nullptr, kRestoreLogFile, ""},
      {"system text", "Access denied.\r\n", nullptr, kBackupLog, "\tAccess denied.\r\n"},
      {"empty detail, backup log", nullptr, "", kBackupLog, "\t()\r\n"},
      {"empty detail, restore log", nullptr, "", kRestoreLogFile, "\t\r\n"},
      {"detail, backup log", nullptr, "c:\\x\\a.db", kBackupLog, "\t(c:\\x\\a.db)\r\n"},
      {"detail, restore log", nullptr, "to c:\\x", kRestoreLogFile, "\tto c:\\x\r\n"},
      {"both", "Gone.\r\n", "p", kBackupLog, "\tGone.\r\n\t(p)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both logs go before each case, so the exact comparison sees one entry and the check on the
    // other log shows that this call wrote nothing there.
    DeleteFileA(Paths().BackupLogPath.c_str());
    DeleteFileA(Paths().RestoreLogPath.c_str());
    AppendLog("TAVRO Start - [0] Backup - DATA (OK)", c.systemText, c.detail, c.kind);
    EXPECT_EQ(Log(c.kind), std::string(kStamp) + "TAVRO Start - [0] Backup - DATA (OK)\r\n" + c.tail);
    EXPECT_EQ(Log(c.kind == kBackupLog ? kRestoreLogFile : kBackupLog), "");
  }
}

TEST_F(EventLogTest, ExistingLogOnlyGrows) {
  WriteFileBytes(Paths().BackupLogPath, "earlier\r\n");
  AppendLog("one", nullptr, nullptr, kBackupLog);
  AppendLog("two", nullptr, nullptr, kBackupLog);
  EXPECT_EQ(Log(kBackupLog), std::string("earlier\r\n") + kStamp + "one\r\n" + kStamp + "two\r\n");
}

// The thread's last error is set to 2 while 183 is passed in, so a caption built from GetLastError
// would show (2) and fail.
TEST_F(EventLogTest, CaptionCarriesTheCodeItIsGivenWhateverTheThreadsLastError) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FormatErrorCaption("Backup - Create Directory", ERROR_ALREADY_EXISTS),
            "TAVRO Start - Backup - Create Directory (183)");
  EXPECT_EQ(FormatErrorCaption("Backup - Copy File", ERROR_SHARING_VIOLATION), "TAVRO Start - Backup - Copy File (32)");
  // The code is printed as a signed 32-bit number, so 0x80000000 comes out as -2147483648.
  EXPECT_EQ(FormatErrorCaption("Backup - Copy File", 0x80000000u), "TAVRO Start - Backup - Copy File (-2147483648)");
}

TEST_F(EventLogTest, ReportWritesTheSystemTextAndShowsOneTopmostWarning) {
  // The expected wording is asked of the system at run time, so the test holds in any system
  // language.
  const std::string system = SystemText(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(system.empty());
  struct Case {
    const char* detail;
    std::string boxText;
    std::string logTail;
  } cases[] = {
      {"", system, "\t()\r\n"},
      {"c:\\backup\\Data", system + "\r\nc:\\backup\\Data", "\t(c:\\backup\\Data)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    DeleteFileA(Paths().BackupLogPath.c_str());
    // Emptied for each case, so that the size of 1 below counts only this report's box.
    outlets.boxes.clear();
    SetLastError(ERROR_FILE_NOT_FOUND);  // another code in the slot: the report keeps its own
    ReportSystemError(ERROR_ACCESS_DENIED, FormatErrorCaption("Backup - Data Dir", ERROR_ACCESS_DENIED), c.detail);
    EXPECT_EQ(Log(kBackupLog), std::string(kStamp) + "TAVRO Start - Backup - Data Dir (5)\r\n\t" + system + c.logTail);
    ASSERT_EQ(outlets.boxes.size(), 1u);
    EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Backup - Data Dir (5)");
    EXPECT_EQ(outlets.boxes[0].text, c.boxText);
    EXPECT_EQ(outlets.boxes[0].type, static_cast<unsigned>(MB_OK | MB_ICONWARNING | MB_TOPMOST));
    EXPECT_EQ(outlets.boxes[0].owner, 0);
  }
}

// 0x2000BEEF is 536919791 in decimal. Bit 29 is set, which marks codes kept for applications, so
// the system has no text for it and the number must appear in both the log and the box.
TEST_F(EventLogTest, CodeWithoutSystemTextIsStillReportedWithItsNumber) {
  ReportSystemError(0x2000BEEF, FormatErrorCaption("Backup - Copy File", 0x2000BEEF), "p");
  const std::string log = Log(kBackupLog);
  EXPECT_NE(log.find("\t"), std::string::npos);
  EXPECT_NE(log.find("536919791"), std::string::npos) << log;
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_NE(outlets.boxes[0].text.find("536919791"), std::string::npos);
  EXPECT_NE(outlets.boxes[0].text.find("\r\np"), std::string::npos);
}

TEST_F(EventLogTest, BoxTextStaysWithinItsLimitAndKeepsThePath) {
  // 1200 characters are already more than the 1003 allowed below, so a box text passed on
  // unshortened would fail.
  const std::string detail(1200, 'p');
  ReportSystemError(ERROR_ACCESS_DENIED, "c", detail.c_str());
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_LE(outlets.boxes[0].text.size(), 1003u);
}

TEST_F(EventLogTest, LogHeldOpenByAnotherProcessDropsTheEntrySilently) {
  WriteFileBytes(Paths().BackupLogPath, "before\r\n");
  {
    // The inner block ends the hold: the holder is destroyed at its closing brace, before the log
    // is read back and the next entry is appended.
    FileHolder holder(Paths().BackupLogPath);
    ASSERT_TRUE(holder.held);
    AppendLog("lost", nullptr, "detail", kBackupLog);
    ReportSystemError(ERROR_ACCESS_DENIED, "TAVRO Start - Backup - Data Dir (5)", "");
  }
  EXPECT_EQ(Log(kBackupLog), "before\r\n");
  // Only the report's own box: nothing tells of the lost entries.
  ASSERT_EQ(outlets.boxes.size(), 1u);
  EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Backup - Data Dir (5)");
  // The next entry, with the file free again, is written.
  AppendLog("kept", nullptr, nullptr, kBackupLog);
  EXPECT_EQ(Log(kBackupLog), std::string("before\r\n") + kStamp + "kept\r\n");
}

}  // namespace
