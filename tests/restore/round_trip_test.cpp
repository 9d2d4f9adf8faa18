// Back up with the real backup run, change the live databases, pick the
// older snapshot from the catalogue and restore it: the live files must equal
// the snapshot byte for byte and the error directory must hold what they were.
#include <map>
#include <random>

#include "backup/account.h"
#include "backup/backup_run.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/run_flags.h"
#include "restore/catalogue.h"
#include "restore/restore_run.h"
#include "tests/restore/restore_fixture.h"

namespace {

struct RoundTrip : RestoreFixture {
  // The fixed seed makes every run of the test write the same bytes.
  std::mt19937 random{20140722};
  uint64_t clock = 130500000000000000ULL;  // last-write times, moved on by every change

  // The base SetUp has to come first, since it fills in work and target, which the ini entries and
  // paths below are built from.
  void SetUp() override {
    RestoreFixture::SetUp();
    const std::string ini = Paths().MainIniPath;
    WriteIni(ini, "Directory", "Dir", work.c_str());
    WriteIni(ini, "Directory", "Backup", target.c_str());
    WriteIni(ini, "System5", "FreeDiskSpaceError", "0");
    // Every category the run backs up holds a file, so the run reports nothing.
    for (const char* file : {"Data\\CallerID\\a.txt", "Data\\Test\\a.txt", "Codetbl\\a.ini",
                             "Codetbl\\Basic\\a.db", "Codetbl\\Custom\\a.db", "Doit\\a.db", "Bitmap\\a.bmp"}) {
      const std::string path = work + "\\" + file;
      MakeDirs(path.substr(0, path.rfind('\\')));
      WriteFileBytes(path, file);
    }
  }

  std::string Bytes(size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
  }
  // The day and month names match the 2014-07-22 date the test passes to BackUpAt, so the two have
  // to change together. These relative paths are also the keys of the maps ChangeLive returns.
  std::vector<std::string> LiveFiles() const {
    std::vector<std::string> files = {"Data\\20140722.db", "Data\\20140722.mb", "Data\\Log\\201407.db",
                                      "Data\\Log\\201407.mb"};
    for (const char* name : FullInfoFiles) files.push_back(std::string("Info\\") + name);
    for (const char* name : StatusInfoFiles) files.push_back(std::string("Info\\") + name);
    return files;
  }
  // Writes new contents into every live file; returns them by relative path.
  std::map<std::string, std::string> ChangeLive() {
    // Each round is stamped 60 seconds after the one before, while all files of one round share a
    // single time.
    clock += 60 * kSecond;
    std::map<std::string, std::string> contents;
    for (const std::string& file : LiveFiles()) {
      // Only paths that begin with Info get 3000 bytes; the day and month databases get 150000.
      contents[file] = Bytes(file.find("Info") == 0 ? 3000 : 150000);
      WriteFileBytes(work + "\\" + file, contents[file]);
      SetLastWriteTime(work + "\\" + file, clock);
    }
    return contents;
  }
  void BackUpAt(const SYSTEMTIME& when) {
    StartAt(when);
    SetClockTime(SecondsFromLocal(when));
    // Called directly instead of on a thread of its own, so the backup has ended when the busy
    // check below runs.
    BackupRunThread(nullptr);
    ASSERT_FALSE(BackupBusy());
  }
  // The stem of the oldest entry of a list, as the dialog hands it over.
  std::string OldestStem(int list) const {
    // The list runs from newest to oldest, so back() is the oldest entry. An empty list gives an
    // empty stem, which fails the test's comparison instead of reading back() of nothing.
    const auto entries = ListSnapshots(target, list, 60);
    if (entries.empty()) return std::string();
    return entries.back().substr(0, 10);
  }
  // Passes target slot 0 in place of NewRequest's default, kSlot. The daily and log kinds share
  // one worker and are told apart by the request's kind.
  void Restore(RestoreKind kind, const std::string& stem) {
    (kind == kRestoreInfo ? InfoRestoreWorker : DataRestoreWorker)(NewRequest(kind, stem, 0));
  }
};

TEST_F(RoundTrip, RestoredFilesEqualTheSnapshotAndTheErrorDirectoryHoldsTheirFormerBytes) {
  const auto first = ChangeLive();
  BackUpAt(MakeTime(2014, 7, 22, 8, 0, 0));
  // Gives the second snapshot different bytes, so restoring the newer one by mistake would not
  // match first.
  ChangeLive();
  BackUpAt(MakeTime(2014, 7, 22, 8, 30, 0));
  const auto before = ChangeLive();  // never backed up: only the error directory keeps it

  const std::string stem = OldestStem(kDailyList);
  // 1406016000 is 2014-07-22 08:00:00 in Unix seconds, local time being UTC under the quotient 0.
  // The checks that follow show that one stem picks the same backup run in all three lists.
  ASSERT_EQ(stem, "1406016000");
  ASSERT_EQ(OldestStem(kLogList), stem);
  ASSERT_EQ(OldestStem(kInfoList), stem);
  // The oldest INFO snapshot has to be a full one, because the loop below looks in it for the
  // names from FullInfoFiles as well as StatusInfoFiles.
  ASSERT_EQ(ListSnapshots(target, kInfoList, 60).back(), "1406016000  -  2014.07.22 - 08:00:00 (full)");

  // This pinned start names the error directories: 09:15:30 becomes 091530. The three restores
  // share it and differ only in the suffix DATA, LOG or INFO.
  StartAt(MakeTime(2014, 7, 22, 9, 15, 30));
  Restore(kRestoreDaily, stem);
  Restore(kRestoreLog, stem);
  Restore(kRestoreInfo, stem);
  for (const RecordedBox& box : outlets.boxes) ADD_FAILURE() << box.caption << ": " << box.text;
  EXPECT_EQ(SelectedTexts(), (std::vector<std::string>{
                                 ">> Create backup from main DATA directory to ERROR directory",
                                 ">> Copy selected backup DATA files to main DATA directory",
                                 ">> Restore Daily Database Complete",
                                 ">> Create backup from main DATA\\LOG directory to ERROR directory",
                                 ">> Copy selected backup LOG files to main DATA\\LOG directory",
                                 ">> Restore Log Database Complete",
                                 ">> Create backup from main INFO directrory to ERROR directory",
                                 ">> Copy selected backup INFO directrory to main INFO directory",
                                 ">> Restore INFO Database Complete",
                             }));

  const std::string errRoot = work + "\\Error\\20140722\\091530";
  for (const std::string& file : LiveFiles()) {
    const std::string name = file.substr(file.rfind('\\') + 1);
    std::string snapshot, errDir;
    // The log prefix is tested before the plain Data prefix, which log files match too.
    // Data\Log\201407.db is thus looked up as Data\Log\LAST\1406016000.db, the stem replacing the
    // month and the extension kept.
    if (file.rfind("Data\\Log\\", 0) == 0) {
      snapshot = target + "\\Data\\Log\\LAST\\" + stem + name.substr(name.find('.'));
      errDir = errRoot + " - LOG";
    } else if (file.rfind("Data\\", 0) == 0) {
      snapshot = target + "\\Data\\LAST\\" + stem + name.substr(name.find('.'));
      errDir = errRoot + " - DATA";
    } else {
      // INFO snapshots are a directory per stem in which the files keep their own names.
      snapshot = target + "\\Info\\LAST\\" + stem + "\\" + name;
      errDir = errRoot + " - INFO";
    }
    const std::string restored = ReadFileBytes(work + "\\" + file);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 150000 random bytes, as
    // EXPECT_EQ would. Checking against first as well as the snapshot also catches a backup that
    // stored wrong bytes and a restore that copied them faithfully.
    EXPECT_TRUE(restored == first.at(file)) << file << " is not the first run's content";
    EXPECT_TRUE(restored == ReadFileBytes(snapshot)) << file << " differs from " << snapshot;
    EXPECT_TRUE(ReadFileBytes(errDir + "\\" + name) == before.at(file)) << file << " was not saved";
  }
}

}  // namespace
