// A restore cut short between its replaces: the record it keeps, and how
// the next start (or the next run) finishes or undoes it.
#include <cctype>
#include <cstdio>

#include "backup/restore_record.h"
#include "core/settings.h"
#include "platform/outlets.h"
#include "platform/process_identity.h"
#include "platform/safe_copy.h"
#include "platform/staging.h"
#include "restore/restore_run.h"
#include "tests/restore/restore_fixture.h"
#include "tests/support/file_holder.h"

namespace {

struct RestoreRecordTest : RestoreFixture {
  std::string data, errDir, replacements, recordPath;
  // No process has such an id.
  unsigned long deadPid = 0xfffffff1UL;
  static constexpr uint64_t kLongAgo = 130000000000000000ULL;  // 2012
  void SetUp() override {
    RestoreFixture::SetUp();
    data = work + "\\Data";
    errDir = work + "\\Error\\20140721\\152000 - DATA";
    replacements = work + "\\.tvrestore";
    recordPath = replacements + "\\record";
  }

  // The state a restore of the day's pair leaves when it is cut short after
  // `replaced` of its two replaces; dropMade loses the replacement of that
  // file (a power cut before it reached the disk).
  RestoreRecord CutShort(int replaced, int dropMade = -1, bool livePairExisted = true) {
    if (livePairExisted) WritePair(data, "20140721", "old");
    WritePair(target + "\\Data\\LAST", "1405948800", "new");
    MakeDirs(errDir);
    if (livePairExisted) {
      // The safety copy carries the live file's time, as the restore's copy does.
      WritePair(errDir, "20140721", "old");
      for (const char* extension : {".db", ".mb"})
        SetLastWriteTime(errDir + "\\20140721" + extension, LastWriteTime(data + "\\20140721" + extension));
    }
    DWORD code = 0;
    EXPECT_TRUE(PrepareReplacementDir(work, &code)) << code;
    RestoreRecord record;
    record.station = StationName();
    record.pid = deadPid--;  // the process that was killed; each record its own
    record.created = kLongAgo;
    for (const char* extension : {".db", ".mb"}) {
      ReplacedFile f;
      f.live = data + "\\20140721" + extension;
      f.source = target + "\\Data\\LAST\\1405948800" + extension;
      f.replacement = ReplacementPathFor(work, record.files.size(), f.live);
      if (livePairExisted) f.safety = errDir + "\\20140721" + extension;
      FileLook made;
      EXPECT_EQ(MakeReplacement(f.source.c_str(), f.replacement.c_str(), &made), ERROR_SUCCESS);
      f.made = made;
      record.files.push_back(f);
    }
    EXPECT_EQ(WriteRestoreRecord(work, record), ERROR_SUCCESS);
    for (int i = 0; i < replaced; ++i) EXPECT_EQ(PutReplacement(record.files[i].replacement.c_str(), record.files[i].live.c_str()), ERROR_SUCCESS);
    if (dropMade >= 0) DeleteFileA(record.files[dropMade].replacement.c_str());
    return record;
  }
  std::string Live(const char* extension) const { return ReadFileBytes(data + "\\20140721" + extension); }
  // What a live file holds as the restore found it, or as the snapshot has it.
  static std::string Version(const char* version, const char* extension) {
    return std::string(version) == "old" ? PairBytes("20140721", extension, "old")
                                         : PairBytes("1405948800", extension, "new");
  }
  int RecoveryBoxes() const {
    int n = 0;
    for (const RecordedBox& box : outlets.boxes) n += box.caption == "TAVRO Start - Restore";
    return n;
  }
  int LoggedTimes(const std::string& piece) const {
    return CountLinesContaining(ReadFileBytes(Paths().RestoreLogPath), piece);
  }
  // A fresh start for one case of a table: no record, no box, no log.
  void Clear() {
    RemoveTree(replacements);
    RemoveTree(work + "\\Error");
    outlets.boxes.clear();
    outlets.lines.clear();
    DeleteFileA(Paths().RestoreLogPath.c_str());
  }
  // The record as an earlier release wrote it: no creation time.
  void RewriteWithoutCreation() {
    std::string text = ReadFileBytes(recordPath);
    const size_t created = text.find("created=");
    ASSERT_NE(created, std::string::npos);
    text.erase(created, text.find("\r\n", created) + 2 - created);
    text.replace(0, text.find("\r\n"), "TAVRO Start restore record 1");
    WriteFileBytes(recordPath, text);
  }
};

TEST_F(RestoreRecordTest, APairCutShortIsOneVersionAfterTheNextStart) {
  struct Case {
    const char* what;
    int replaced;
    int dropMade;
    const char* version;  // what both live files hold afterwards
    const char* told;     // the start of the box's text
  };
  const Case cases[] = {
      {"before the first replace", 0, -1, "new", "A restore was cut short before it had replaced every file"},
      {"between the two replaces", 1, -1, "new", "A restore was cut short before it had replaced every file"},
      {"after the last replace", 2, -1, "new", "A restore was cut short after it had replaced every file"},
      {"between, the companion's replacement lost", 1, 1, "old", "A restore was cut short, and its staged copies"},
      {"before, the table's replacement lost", 0, 0, "old", "A restore was cut short, and its staged copies"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outlets.boxes.clear();
    RemoveTree(work + "\\Error");
    DeleteFileA(Paths().RestoreLogPath.c_str());
    CutShort(c.replaced, c.dropMade);

    FinishCutShortRestore(work);

    EXPECT_EQ(Live(".db"), Version(c.version, ".db")) << "both files one version";
    EXPECT_EQ(Live(".mb"), Version(c.version, ".mb"));
    ASSERT_EQ(outlets.boxes.size(), 1u);
    EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Restore");
    EXPECT_EQ(outlets.boxes[0].text.rfind(c.told, 0), 0u) << outlets.boxes[0].text;
    EXPECT_NE(outlets.boxes[0].text.find(data + "\\20140721.mb"), std::string::npos) << "names the files";
    EXPECT_NE(ReadFileBytes(Paths().RestoreLogPath).find(c.told), std::string::npos) << "and logs it";
    EXPECT_FALSE(DirExists(replacements)) << "the record and the replacements go once it is resolved";
  }
}

TEST_F(RestoreRecordTest, AFileTheRestoreCreatedIsRemovedWhenTheRestIsPutBack) {
  CutShort(1, 1, false);  // the snapshot's day had no live pair
  FinishCutShortRestore(work);
  EXPECT_FALSE(FileExists(data + "\\20140721.db"));
  EXPECT_FALSE(FileExists(data + "\\20140721.mb"));
  EXPECT_EQ(RecoveryBoxes(), 1);
}

TEST_F(RestoreRecordTest, ARecordThatCannotBeReadIsKeptReportedOnceAndNotActedOn) {
  CutShort(1);
  const std::string whole = ReadFileBytes(recordPath);
  WriteFileBytes(recordPath, whole.substr(0, whole.size() - 9));  // cut in its last line

  FinishCutShortRestore(work);
  FinishCutShortRestore(work);  // the next run finds it again

  EXPECT_EQ(RecoveryBoxes(), 1);
  EXPECT_NE(outlets.boxes[0].text.find("cannot be read"), std::string::npos);
  EXPECT_NE(outlets.boxes[0].text.find(recordPath), std::string::npos);
  EXPECT_TRUE(FileExists(recordPath));
  EXPECT_EQ(Live(".db"), Version("new", ".db")) << "nothing was guessed";
  EXPECT_EQ(Live(".mb"), Version("old", ".mb"));
  EXPECT_EQ(ListNames(replacements).size(), 2u) << "the replacement it names stays too";
  // And a new restore makes no replacements over it.
  DWORD code = 0;
  EXPECT_FALSE(PrepareReplacementDir(work, &code));
}

TEST_F(RestoreRecordTest, ARecordOfAnotherStationOrOfARunningCopyIsLeftToItsOwner) {
  WriteFileBytes(root / "held.txt", "held");
  FileHolder running(root / "held.txt");
  ASSERT_TRUE(running.held);
  const std::pair<std::string, unsigned long> owners[] = {{"OTHERPC", 0xfffffff1UL},
                                                           {StationName(), running.process.dwProcessId}};
  for (const auto& [station, pid] : owners) {
    SCOPED_TRACE(station);
    RemoveTree(replacements);
    RestoreRecord record = CutShort(1);
    record.station = station;
    record.pid = pid;
    record.created = LookAtProcess(pid).created;  // the running copy itself
    ASSERT_EQ(WriteRestoreRecord(work, record), ERROR_SUCCESS);
    FinishCutShortRestore(work);
    EXPECT_TRUE(outlets.boxes.empty());
    EXPECT_TRUE(FileExists(recordPath));
    EXPECT_EQ(Live(".mb"), Version("old", ".mb"));
  }
}

// Looks, at the moment the archive is told of one replace, whether the
// record stands.
struct ReplaceProbe {
  static inline std::string line, record;
  static inline bool seen = false;
  static inline void (*next)(const char*, bool) = nullptr;
  static void Hook(const char* text, bool select) {
    if (text == line) seen = FileExists(record);
    next(text, select);
  }
};

// The runs that meet a record finish it before they touch the live files.
TEST_F(RestoreRecordTest, ARestoreRunMeetingARecordFinishesItFirstAndKeepsItsOwnUntilTheLastReplace) {
  CutShort(1);
  WritePair(target + "\\Data\\LAST", "1405950000", "newer");
  ReplaceProbe::line = "Copy " + target + "\\Data\\LAST\\1405950000.db";  // after the first replace
  ReplaceProbe::record = recordPath;
  ReplaceProbe::next = TheOutlets().RestoreLine;
  TheOutlets().RestoreLine = ReplaceProbe::Hook;
  DataRestoreWorker(NewRequest(kRestoreDaily, "1405950000"));
  TheOutlets().RestoreLine = ReplaceProbe::next;

  EXPECT_EQ(RecoveryBoxes(), 1) << "the first restore was completed";
  EXPECT_TRUE(ReplaceProbe::seen) << "the record stands while the live files are replaced";
  EXPECT_EQ(SelectedTexts().back(), ">> Restore Daily Database Complete");
  EXPECT_EQ(Live(".db"), PairBytes("1405950000", ".db", "newer"));
  EXPECT_EQ(Live(".mb"), PairBytes("1405950000", ".mb", "newer"));
  EXPECT_FALSE(DirExists(replacements));
}

// Process ids are handed out again, after a restart above all: a record whose
// id now belongs to another process is of a writer that is gone.
TEST_F(RestoreRecordTest, ARecordWhoseProcessIdNowBelongsToAnotherProcessIsResolved) {
  WriteFileBytes(root / "held.txt", "held");
  FileHolder other(root / "held.txt");
  ASSERT_TRUE(other.held);
  const ProcessLook look = LookAtProcess(other.process.dwProcessId);
  ASSERT_EQ(look.state, ProcessLook::kRunning);
  ASSERT_NE(look.created, 0u);
  constexpr int64_t kHour = 3600 * static_cast<int64_t>(kSecond);
  struct Case {
    const char* what;
    bool earlierRelease;  // the record holds no creation time
    int64_t shift;        // recorded creation (or the record's own time) minus the process's creation
    bool resolved;
  };
  const Case cases[] = {
      {"the writer was created before the process that has its id now", false, -kHour, true},
      {"earlier release: the process with the id was created after the record", true, -kHour, true},
      {"earlier release: the process with the id was there before the record", true, kHour, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    RestoreRecord record = CutShort(1);
    record.pid = other.process.dwProcessId;
    record.created = look.created + c.shift;
    ASSERT_EQ(WriteRestoreRecord(work, record), ERROR_SUCCESS);
    if (c.earlierRelease) {
      RewriteWithoutCreation();
      SetLastWriteTime(recordPath, look.created + c.shift);
    }

    FinishCutShortRestore(work);

    if (c.resolved) {
      EXPECT_EQ(RecoveryBoxes(), 1);
      if (!outlets.boxes.empty())
        EXPECT_NE(outlets.boxes[0].text.find("It has now been completed"), std::string::npos) << outlets.boxes[0].text;
      EXPECT_EQ(Live(".mb"), Version("new", ".mb"));
      EXPECT_FALSE(FileExists(recordPath));
    } else {
      EXPECT_EQ(RecoveryBoxes(), 0) << "left to the copy that may be writing it";
      EXPECT_EQ(Live(".mb"), Version("old", ".mb"));
      EXPECT_TRUE(FileExists(recordPath));
    }
  }
}

// A process this account may not look at (another account's, a service)
// can have the id after a restart: its start cannot be read, but a writer
// that began before the system last started is gone.
TEST(RecordOwner, AProcessThatCannotBeLookedAtOwnsOnlyARecordOfTheSystemsCurrentStart) {
  constexpr uint64_t kStarted = 133000000000000000ULL;
  ProcessLook hidden;
  hidden.state = ProcessLook::kHidden;
  struct Case {
    uint64_t created, stamped;
    bool mayRun;
  };
  const Case cases[] = {
      {kStarted - kSecond, kStarted + kSecond, false},  // the writer ran before the start
      {kStarted + kSecond, kStarted + 2 * kSecond, true},
      {0, kStarted - kSecond, false},  // an earlier release's record, written before the start
      {0, kStarted + kSecond, true},
  };
  for (const Case& c : cases) {
    RestoreRecord record;
    record.created = c.created;
    record.stamped = c.stamped;
    EXPECT_EQ(RecordWriterMayRun(record, hidden, kStarted), c.mayRun) << c.created << " " << c.stamped;
  }
}

// What the main program wrote after the cut is not thrown away by
// completing or undoing the restore over it: the operator decides.
TEST_F(RestoreRecordTest, ALiveFileWrittenSinceTheCutIsNeverReplacedAndTheOperatorIsToldOnce) {
  enum Write { kAppended, kInPlaceKeepingSizeAndTime };
  struct Case {
    const char* what;
    int replaced;
    bool livePairExisted;
    Write write;
    const char* written;  // the file written since, and the other one
    const char* other;
  };
  const Case cases[] = {
      {"cut before the first replace, the table written since", 0, true, kAppended, ".db", ".mb"},
      {"cut before the first replace, the table rewritten in place, its size and time kept", 0, true,
       kInPlaceKeepingSizeAndTime, ".db", ".mb"},
      {"cut between the replaces, the memo not yet replaced written since", 1, true, kAppended, ".mb", ".db"},
      {"cut after the last replace, the table written since", 2, true, kAppended, ".db", ".mb"},
      {"cut before the first replace, the table the restore was to create made since", 0, false, kAppended, ".db",
       ".mb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    const std::string written = data + "\\20140721" + c.written;
    const std::string other = data + "\\20140721" + c.other;
    DeleteFileA(written.c_str());
    DeleteFileA(other.c_str());
    CutShort(c.replaced, -1, c.livePairExisted);
    if (c.write == kInPlaceKeepingSizeAndTime) {
      // A cached write through a handle: on Windows the time is set when
      // the handle closes, and a writer may set it back; the size stays.
      const uint64_t time = LastWriteTime(written);
      std::string bytes = ReadFileBytes(written);
      bytes[0] ^= 0x20;
      WriteFileBytes(written, bytes);
      SetLastWriteTime(written, time);
    } else {
      WriteFileBytes(written, ReadFileBytes(written) + "|events");
      SetLastWriteTime(written, LastWriteTime(written) + 5 * kSecond);
    }
    const std::string writtenBytes = ReadFileBytes(written);
    const std::string otherBytes = ReadFileBytes(other);
    const bool otherThere = FileExists(other);

    FinishCutShortRestore(work);
    FinishCutShortRestore(work);  // a backup run a minute later

    EXPECT_EQ(ReadFileBytes(written), writtenBytes) << "what was written since stays";
    EXPECT_EQ(ReadFileBytes(other), otherBytes) << "nothing was completed or undone beside it";
    EXPECT_EQ(FileExists(other), otherThere);
    EXPECT_TRUE(FileExists(recordPath)) << "the record stays for the operator";
    ASSERT_EQ(RecoveryBoxes(), 1) << "told once";
    const std::string& text = outlets.boxes[0].text;
    EXPECT_NE(text.find("written since"), std::string::npos) << text;
    EXPECT_NE(text.find(written + "\n"), std::string::npos) << "names the file";
    EXPECT_EQ(text.find(other + "\n"), std::string::npos) << "and only the files written since";
    EXPECT_NE(text.find("Nothing was changed"), std::string::npos);
    EXPECT_NE(text.find("remove " + recordPath), std::string::npos) << "says what to do";
    EXPECT_EQ(LoggedTimes("these files have been written since"), 1) << "and logs it once";
  }
}

// A record is read from the WorkDir, which on a server the client stations
// write into: it is acted on only where every path in it lies where a
// restore works.
TEST_F(RestoreRecordTest, ARecordNamingAFileOutsideTheRestoresPlacesChangesNothingAndIsToldOnce) {
  const std::string outside = root / "outside";
  const std::string victim = outside + "\\victim.db";
  const std::string planted = outside + "\\planted.db";
  const std::string table = data + "\\20140721.db";
  const std::string ini = work + "\\Programs\\vuduroda.ini";
  struct Case {
    const char* what;
    std::string live, replacement, safety;
    std::string sizeAndTimeOf;  // the file whose size and time the record gives
    std::string named;          // the path the box names
  };
  const Case cases[] = {
      {"a live file outside the WorkDir", victim, replacements + "\\1.victim.db", "", replacements + "\\1.victim.db", victim},
      {"a live file outside the WorkDir, no replacement and no safety copy", victim, replacements + "\\1.gone.db", "", victim,
       victim},
      {"a file of the WorkDir that no restore puts back", ini, replacements + "\\1.vuduroda.ini", "",
       replacements + "\\1.vuduroda.ini", ini},
      {"a replacement outside its directory", table, planted, "", planted, planted},
      {"a safety copy outside the Error directory", table, replacements + "\\1.gone.db", victim, table, victim},
      {"\"..\" in a live path", work + "\\Data\\..\\..\\outside\\victim.db", replacements + "\\1.victim.db", "",
       replacements + "\\1.victim.db", work + "\\Data\\..\\..\\outside\\victim.db"},
      {"\"..\" in a replacement path", table, replacements + "\\..\\..\\outside\\planted.db", "", planted,
       replacements + "\\..\\..\\outside\\planted.db"},
      {"\"..\" in a safety path", table, replacements + "\\1.gone.db", work + "\\Error\\..\\..\\outside\\victim.db", table,
       work + "\\Error\\..\\..\\outside\\victim.db"},
      {"a path without its drive", victim.substr(2), replacements + "\\1.victim.db", "", replacements + "\\1.victim.db",
       victim.substr(2)},
  };
  const std::vector<std::string> watched = {victim, planted, table, data + "\\20140721.mb", ini,
                                            replacements + "\\1.victim.db", replacements + "\\1.vuduroda.ini"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    MakeDirs(outside);
    WriteFileBytes(victim, "victim");
    WriteFileBytes(planted, "planted");
    WritePair(data, "20140721", "old");
    WriteFileBytes(ini, "[Directory]");
    DWORD code = 0;
    ASSERT_TRUE(PrepareReplacementDir(work, &code)) << code;
    WriteFileBytes(replacements + "\\1.victim.db", "made over the victim");
    WriteFileBytes(replacements + "\\1.vuduroda.ini", "made over the ini");
    RestoreRecord record;
    record.station = StationName();
    record.pid = deadPid--;
    record.created = kLongAgo;
    ReplacedFile f;
    f.live = c.live;
    f.replacement = c.replacement;
    f.safety = c.safety;
    f.source = target + "\\Data\\LAST\\1405948800.db";
    f.made = LookAtFile(c.sizeAndTimeOf);
    record.files.push_back(f);
    ASSERT_EQ(WriteRestoreRecord(work, record), ERROR_SUCCESS);
    std::vector<std::pair<bool, std::string>> before;
    for (const std::string& path : watched) before.emplace_back(FileExists(path), ReadFileBytes(path));

    FinishCutShortRestore(work);
    FinishCutShortRestore(work);

    for (size_t i = 0; i < watched.size(); ++i) {
      EXPECT_EQ(FileExists(watched[i]), before[i].first) << watched[i];
      EXPECT_EQ(ReadFileBytes(watched[i]), before[i].second) << watched[i];
    }
    EXPECT_TRUE(FileExists(recordPath)) << "the record is kept";
    ASSERT_EQ(RecoveryBoxes(), 1) << "told once";
    EXPECT_NE(outlets.boxes[0].text.find("outside the places a restore works in"), std::string::npos)
        << outlets.boxes[0].text;
    EXPECT_NE(outlets.boxes[0].text.find(c.named + "\n"), std::string::npos) << outlets.boxes[0].text;
    EXPECT_EQ(LoggedTimes("outside the places a restore works in"), 1);
  }
}

// The WorkDir is kept lower-cased; a record names its files as the restore
// composed them.
TEST_F(RestoreRecordTest, ARecordsPathsAreComparedWithoutRegardToLetterCase) {
  RestoreRecord record = CutShort(1);
  for (ReplacedFile& f : record.files) {
    for (std::string* path : {&f.live, &f.replacement, &f.safety})
      for (char& ch : *path) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  ASSERT_EQ(WriteRestoreRecord(work, record), ERROR_SUCCESS);
  FinishCutShortRestore(work);
  ASSERT_EQ(RecoveryBoxes(), 1);
  EXPECT_NE(outlets.boxes[0].text.find("It has now been completed"), std::string::npos) << outlets.boxes[0].text;
  EXPECT_EQ(Live(".mb"), Version("new", ".mb"));
}

// A record that stands holds back every new restore; the restore says why
// in its own list and log, not as a failed copy.
TEST_F(RestoreRecordTest, ARecordThatStandsHoldsBackANewRestoreWhichSaysSoInItsReport) {
  struct Case {
    RestoreKind kind;
    const char* incomplete;
  };
  const Case cases[] = {{kRestoreDaily, ">> Restore Daily Database Incomplete"},
                        {kRestoreInfo, ">> Restore INFO Database Incomplete"}};
  WritePair(target + "\\Data\\LAST", "1405950000", "newer");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.incomplete);
    Clear();
    RestoreRecord record = CutShort(1);
    record.station = "OTHERPC";  // the server's WorkDir, a restore of a client station
    ASSERT_EQ(WriteRestoreRecord(work, record), ERROR_SUCCESS);

    (c.kind == kRestoreInfo ? InfoRestoreWorker : DataRestoreWorker)(NewRequest(c.kind, "1405950000"));

    const std::vector<std::string> lines = LineTexts();
    auto shown = [&](const std::string& piece) {
      for (const std::string& line : lines)
        if (line.find(piece) != std::string::npos) return true;
      return false;
    };
    EXPECT_TRUE(shown("A restore that was cut short is not resolved yet: nothing was restored."));
    EXPECT_TRUE(shown("Its record: " + recordPath));
    EXPECT_TRUE(shown("station OTHERPC"));
    EXPECT_EQ(SelectedTexts().back(), c.incomplete);
    for (const RecordedBox& box : outlets.boxes) ADD_FAILURE() << "a box: " << box.caption << " / " << box.text;
    EXPECT_EQ(LoggedTimes("A restore that was cut short is not resolved yet"), 1);
    EXPECT_EQ(Live(".db"), Version("new", ".db")) << "nothing replaced";
    EXPECT_EQ(Live(".mb"), Version("old", ".mb"));
    EXPECT_FALSE(DirExists(work + "\\Error\\20140721\\152000 - INFO")) << "nothing saved either";
    EXPECT_TRUE(FileExists(recordPath));
  }
}

}  // namespace
