// A restore cut short between its replaces: the record it keeps, and how
// the next start (or the next run) finishes or undoes it.
#include <cstdio>

#include "backup/restore_record.h"
#include "core/settings.h"
#include "platform/outlets.h"
#include "platform/safe_copy.h"
#include "platform/staging.h"
#include "restore/restore_run.h"
#include "tests/restore/restore_fixture.h"
#include "tests/support/file_holder.h"

namespace {

struct RestoreRecordTest : RestoreFixture {
  std::string data, errDir, stage, recordPath;
  void SetUp() override {
    RestoreFixture::SetUp();
    data = work + "\\Data";
    errDir = work + "\\Error\\20140721\\152000 - DATA";
    stage = work + "\\.tvrestore";
    recordPath = stage + "\\record";
  }

  // The state a restore of the day's pair leaves when it is cut short after
  // `replaced` of its two replaces; dropStaged loses the staged copy of that
  // file (a power cut before it reached the disk).
  RestoreRecord CutShort(int replaced, int dropStaged = -1, bool livePairExisted = true) {
    if (livePairExisted) WritePair(data, "20140721", "old");
    WritePair(target + "\\Data\\LAST", "1405948800", "new");
    MakeDirs(errDir);
    if (livePairExisted) WritePair(errDir, "20140721", "old");
    DWORD code = 0;
    EXPECT_TRUE(PrepareRestoreStage(work, &code)) << code;
    RestoreRecord record;
    record.station = StationName();
    record.pid = 0xfffffff1UL;  // the process that was killed
    for (const char* extension : {".db", ".mb"}) {
      ReplacedFile f;
      f.live = data + "\\20140721" + extension;
      f.source = target + "\\Data\\LAST\\1405948800" + extension;
      f.staged = StagedPathFor(work, record.files.size(), f.live);
      if (livePairExisted) f.safety = errDir + "\\20140721" + extension;
      StagedFile staged;
      EXPECT_EQ(StageCopy(f.source.c_str(), f.staged.c_str(), &staged), ERROR_SUCCESS);
      f.size = staged.size;
      f.written = staged.written;
      record.files.push_back(f);
    }
    EXPECT_EQ(WriteRestoreRecord(work, record), ERROR_SUCCESS);
    for (int i = 0; i < replaced; ++i) EXPECT_EQ(PublishStaged(record.files[i].staged.c_str(), record.files[i].live.c_str()), ERROR_SUCCESS);
    if (dropStaged >= 0) DeleteFileA(record.files[dropStaged].staged.c_str());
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
};

TEST_F(RestoreRecordTest, APairCutShortIsOneVersionAfterTheNextStart) {
  struct Case {
    const char* what;
    int replaced;
    int dropStaged;
    const char* version;  // what both live files hold afterwards
    const char* told;     // the start of the box's text
  };
  const Case cases[] = {
      {"before the first replace", 0, -1, "new", "A restore was cut short before it had replaced every file"},
      {"between the two replaces", 1, -1, "new", "A restore was cut short before it had replaced every file"},
      {"after the last replace", 2, -1, "new", "A restore was cut short after it had replaced every file"},
      {"between, the companion's staged copy lost", 1, 1, "old", "A restore was cut short, and its staged copies"},
      {"before, the table's staged copy lost", 0, 0, "old", "A restore was cut short, and its staged copies"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outlets.boxes.clear();
    RemoveTree(work + "\\Error");
    DeleteFileA(Paths().RestoreLogPath.c_str());
    CutShort(c.replaced, c.dropStaged);

    FinishCutShortRestore(work);

    EXPECT_EQ(Live(".db"), Version(c.version, ".db")) << "both files one version";
    EXPECT_EQ(Live(".mb"), Version(c.version, ".mb"));
    ASSERT_EQ(outlets.boxes.size(), 1u);
    EXPECT_EQ(outlets.boxes[0].caption, "TAVRO Start - Restore");
    EXPECT_EQ(outlets.boxes[0].text.rfind(c.told, 0), 0u) << outlets.boxes[0].text;
    EXPECT_NE(outlets.boxes[0].text.find(data + "\\20140721.mb"), std::string::npos) << "names the files";
    EXPECT_NE(ReadFileBytes(Paths().RestoreLogPath).find(c.told), std::string::npos) << "and logs it";
    EXPECT_FALSE(DirExists(stage)) << "the record and the staged copies go once it is resolved";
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
  EXPECT_EQ(ListNames(stage).size(), 2u) << "the staged copy it names stays too";
  // And a new restore does not stage over it.
  DWORD code = 0;
  EXPECT_FALSE(PrepareRestoreStage(work, &code));
}

TEST_F(RestoreRecordTest, ARecordOfAnotherStationOrOfARunningCopyIsLeftToItsOwner) {
  WriteFileBytes(root / "held.txt", "held");
  FileHolder running(root / "held.txt");
  ASSERT_TRUE(running.held);
  const std::pair<std::string, unsigned long> owners[] = {{"OTHERPC", 0xfffffff1UL},
                                                           {StationName(), running.process.dwProcessId}};
  for (const auto& [station, pid] : owners) {
    SCOPED_TRACE(station);
    RemoveTree(stage);
    RestoreRecord record = CutShort(1);
    record.station = station;
    record.pid = pid;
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
  auto* request = new RestoreRequest;
  request->Kind = kRestoreDaily;
  request->Target = kSlot;
  std::snprintf(request->Stem, sizeof request->Stem, "%s", "1405950000");
  DataRestoreWorker(request);
  TheOutlets().RestoreLine = ReplaceProbe::next;

  EXPECT_EQ(RecoveryBoxes(), 1) << "the first restore was completed";
  EXPECT_TRUE(ReplaceProbe::seen) << "the record stands while the live files are replaced";
  EXPECT_EQ(SelectedTexts().back(), ">> Restore Daily Database Complete");
  EXPECT_EQ(Live(".db"), PairBytes("1405950000", ".db", "newer"));
  EXPECT_EQ(Live(".mb"), PairBytes("1405950000", ".mb", "newer"));
  EXPECT_FALSE(DirExists(stage));
}

}  // namespace
