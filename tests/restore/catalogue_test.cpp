// The snapshot catalogue: stems, entry texts and order, and the archive
// dialog's four drop-down lists.
#include <algorithm>
#include <cstdio>
#include <random>

#include "app/catalogue_lists.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "res/resource.h"
#include "restore/catalogue.h"
#include "tests/restore/restore_fixture.h"

namespace {

using Catalogue = RestoreFixture;

// Takes the time text from FormatSnapshotTime itself, so it pins only the layout of an entry. That
// the time is right is proved by the literal dates in the tests.
std::string DailyEntry(const char* stem) { return std::string(stem) + ".db  -  " + FormatSnapshotTime(stem); }

TEST(SnapshotTime, LeadingDigitsGiveTheLocalDateAndTime) {
  struct Case {
    const char* stem;
    long quotient;
    const char* expected;
  };
  // A quotient counts hours that are subtracted from the stem's value: 1405948800 is 13:20:00 at
  // 0, so -1 gives 14:20:00 and 5 gives 08:20:00. A stem without leading digits counts as 0 and
  // shows the start of 1970.
  const Case cases[] = {
      {"1405948800", 0, "2014.07.21 - 13:20:00"},
      {"1405948800.db", 0, "2014.07.21 - 13:20:00"},
      {"1405948800", -1, "2014.07.21 - 14:20:00"},  // one hour east: the value was made an hour later
      {"1405948800", 5, "2014.07.21 - 08:20:00"},
      {"", 0, "1970.01.01 - 00:00:00"},
      {"abc", 0, "1970.01.01 - 00:00:00"},
      {"4294967295", 0, "2106.02.07 - 06:28:15"},
      // Beyond 32 bits the value stays at the largest one instead of wrapping round.
      {"4294967296", 0, "2106.02.07 - 06:28:15"},
      {"99999999999999999999", 0, "2106.02.07 - 06:28:15"},
  };
  for (const Case& c : cases) {
    SetTimeZoneQuotient(c.quotient);
    EXPECT_EQ(FormatSnapshotTime(c.stem), c.expected) << c.stem << " at quotient " << c.quotient;
  }
  // The quotient outlives this test, and the literal 13:20:00 texts in the catalogue tests hold
  // only at 0.
  SetTimeZoneQuotient(0);
}

TEST(SnapshotTime, StemValueReadsLeadingDigitsOnly) {
  // Reading stops at the first character that is not a digit, so "12abc" gives 12 and "x12" gives
  // 0. One past the 32-bit range, 4294967296, is held at 4294967295.
  const std::pair<const char*, uint32_t> cases[] = {
      {"1405948800", 1405948800u}, {"12abc", 12u}, {"007", 7u}, {"x12", 0u}, {"", 0u}, {"4294967296", 4294967295u},
  };
  for (const auto& [stem, value] : cases) EXPECT_EQ(SnapshotStemValue(stem), value) << stem;
}

TEST_F(Catalogue, DailySnapshotsAreListedNewestFirstWithTheirTimes) {
  const std::string last = target + "\\Data\\LAST";
  // Written neither in rising nor in falling order, so the expected order has to come from sorting
  // and not from the order of creation.
  for (const char* stem : {"1405900000", "1405948800", "1405800000"}) WritePair(last, stem, "x");
  WriteFileBytes(last + "\\notes.db", "not a snapshot");

  const auto entries = ListSnapshots(target, kDailyList, 60);
  // The first entry is spelled out in full to pin the whole text; the others lean on DailyEntry.
  const std::vector<std::string> expected = {"1405948800.db  -  2014.07.21 - 13:20:00", DailyEntry("1405900000"),
                                             DailyEntry("1405800000")};
  EXPECT_EQ(entries, expected);
}

TEST_F(Catalogue, HalfAPairIsNotOfferedAsASnapshot) {
  // A run cut short between the table and its memo file, or a companion
  // that could not be copied, leaves half a pair: a restore of it would put
  // a table back without its memo file.
  for (const char* lastDir : {"\\Data\\LAST", "\\Data\\Log\\LAST"}) {
    const std::string last = target + lastDir;
    // The one complete lower-case pair. Both halves that stand alone have higher values, so either
    // of them would head the list if it were offered.
    WritePair(last, "1405948800", "whole");
    WriteFileBytes(last + "\\1405950000.db", "no companion");
    WriteFileBytes(last + "\\1405960000.mb", "no table");
    WriteFileBytes(last + "\\1405970000.DB", "upper case");
    WriteFileBytes(last + "\\1405970000.Mb", "upper case");
  }
  // The pair named .DB and .Mb counts as whole, because extensions match without regard to case,
  // and its entry still shows a lower-case ".db".
  const std::vector<std::string> expected = {DailyEntry("1405970000"), DailyEntry("1405948800")};
  EXPECT_EQ(ListSnapshots(target, kDailyList, 60), expected);
  EXPECT_EQ(ListSnapshots(target, kLogList, 60), expected);
}

TEST_F(Catalogue, StemRulesDecideWhatIsListed) {
  const std::string last = target + "\\Data\\Log\\LAST";
  const char* names[] = {
      "1405948800.db",
      "01405948800.db",              // same value: one entry, shown under the shorter stem
      "0000000000.db",               // value 0
      "abc.db",                      // no digits
      ".1405700000.db",              // empty stem (a left-over temporary name)
      "1405600000x.db",              // leading digits count, the shown stem is its first ten characters
      "1234567890123456789.db",      // dot at position 19: a stem
      "12345678901234567890123.db",  // no dot within 20 characters: no stem
  };
  for (const char* name : names) {
    WriteFileBytes(last + "\\" + name, "");
    // Turns the ending "db" into "mb", which works because each name in the table ends in ".db".
    // With a companion beside each table, the missing names can only be refused for their stems,
    // not as half pairs.
    std::string companion = std::string(name);
    companion.back() = 'b';
    companion[companion.size() - 2] = 'm';
    WriteFileBytes(last + "\\" + companion, "");
  }

  // The nineteen-digit stem comes first although its ten shown digits, 1234567890, are the
  // smallest. Order follows the value of the full stem, which is too large for 32 bits and so
  // stands at 4294967295. The times are those of the shortened stems, as with 1405600000 for
  // "1405600000x".
  const std::vector<std::string> expected = {
      "1234567890.db  -  " + FormatSnapshotTime("1234567890"),
      DailyEntry("1405948800"),
      DailyEntry("1405600000"),
  };
  EXPECT_EQ(ListSnapshots(target, kLogList, 60), expected);
}

TEST_F(Catalogue, InfoListHoldsPlainSubdirectoriesAndMarksFullOnes) {
  const std::string last = target + "\\Info\\LAST";
  MakeDirs(last + "\\1405948800");
  // account.db is the only difference between this snapshot and 1405900000, which holds just
  // status.db and is listed without "(full)".
  WriteFileBytes(last + "\\1405948800\\account.db", "a");
  WriteFileBytes(last + "\\1405948800\\status.db", "s");
  MakeDirs(last + "\\1405900000");
  WriteFileBytes(last + "\\1405900000\\status.db", "s");
  // Its value is higher than that of the real snapshots, so it would appear at the top if plain
  // files were taken for snapshots.
  WriteFileBytes(last + "\\1405999999", "a plain file");
  // Subdirectories carrying another attribute as well are not snapshots.
  for (const auto& [name, attribute] : {std::pair<const char*, DWORD>{"1405800000", FILE_ATTRIBUTE_SYSTEM},
                                        std::pair<const char*, DWORD>{"1405700000", FILE_ATTRIBUTE_HIDDEN}}) {
    const std::string dir = last + "\\" + name;
    MakeDirs(dir);
    ASSERT_TRUE(SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_DIRECTORY | attribute));
    // Reads the attributes back, because a file system that dropped the extra one would leave an
    // ordinary subdirectory, and the list check below would then fail for a misleading reason.
    ASSERT_EQ(GetFileAttributesA(dir.c_str()), FILE_ATTRIBUTE_DIRECTORY | attribute) << name;
  }
  // The leading dot leaves no leading digits, so the name has no usable value and stays out of the
  // list.
  MakeDirs(last + "\\.1405600000");

  const std::vector<std::string> expected = {
      "1405948800  -  2014.07.21 - 13:20:00 (full)",
      "1405900000  -  " + FormatSnapshotTime("1405900000"),
  };
  EXPECT_EQ(ListSnapshots(target, kInfoList, 60), expected);
}

TEST_F(Catalogue, MissingDirectoriesAndTheBoundGiveEmptyLists) {
  WritePair(target + "\\Data\\LAST", "1405948800", "x");
  MakeDirs(target + "\\Info\\LAST\\1405948800");
  // Log\LAST is empty: that list alone stays empty.
  EXPECT_EQ(ListSnapshots(target, kDailyList, 60).size(), 1u);
  EXPECT_TRUE(ListSnapshots(target, kLogList, 60).empty());
  EXPECT_EQ(ListSnapshots(target, kInfoList, 60).size(), 1u);
  // A bound of one still lists every snapshot: the first search sets the number of passes.
  EXPECT_EQ(ListSnapshots(target, kDailyList, 1).size(), 1u);

  // The daily and info directories do hold a snapshot here, so the empty lists come from the bound
  // alone.
  for (int bound : {0, -1}) {
    for (int list : {kDailyList, kLogList, kInfoList}) {
      EXPECT_TRUE(ListSnapshots(target, list, bound).empty()) << "list " << list << " bound " << bound;
    }
  }
  // A target that does not exist and an empty target path both give an empty list, with no error
  // for the caller to handle.
  for (const std::string& missing : {root / "nowhere", std::string()}) {
    for (int list : {kDailyList, kLogList, kInfoList}) {
      EXPECT_TRUE(ListSnapshots(missing, list, 60).empty()) << "'" << missing << "' list " << list;
    }
  }
}

TEST_F(Catalogue, FiveThousandSnapshotsComeNewestFirst) {
  const std::string last = target + "\\Data\\LAST";
  std::vector<uint32_t> values;
  // Steps of 613 keep the values distinct and rising, from 1400000000 to 1403064387, all of ten
  // digits and within 32 bits.
  for (uint32_t i = 0; i < 5000; ++i) values.push_back(1400000000u + i * 613u);
  std::vector<uint32_t> order = values;
  // The fixed generator seed gives the same creation order on each run with a given library, so a
  // failure can be repeated.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (uint32_t v : order) WritePair(last, std::to_string(v).c_str(), "");

  const auto entries = ListSnapshots(target, kDailyList, 60);
  // All 5000 are expected under a bound of 60, so the bound is no cap on the number of entries.
  // Stopping here on a mismatch also keeps the indexing below within range.
  ASSERT_EQ(entries.size(), values.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // The values rise while the list falls, so entry 0 is compared with the last value,
    // 1403064387, and entry 4999 with 1400000000.
    const std::string stem = std::to_string(values[values.size() - 1 - i]);
    ASSERT_EQ(entries[i], DailyEntry(stem.c_str())) << "entry " << i;
  }
}

// A hidden window with the archive dialog's four drop-down lists.
struct ArchiveLists : RestoreFixture {
  HWND window = nullptr;
  void SetUp() override {
    RestoreFixture::SetUp();
    // Created without WS_VISIBLE, so nothing appears on the screen. The window only has to be a
    // parent in which GetDlgItem finds the lists by their ids.
    window = CreateWindowExA(0, "STATIC", "lists", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr) << GetLastError();
    for (int id : {IDC_ARC_TARGETS, IDC_ARC_DAILY, IDC_ARC_LOG, IDC_ARC_INFO}) {
      // For a child window the menu argument carries the control id. CBS_SORT is left out so that
      // the entries keep the order in which they were added, which the tests compare.
      HWND combo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 0, 300, 200,
                                   window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
      ASSERT_NE(combo, nullptr) << GetLastError();
    }
  }
  void TearDown() override {
    // Destroying the parent destroys its four lists as well. The check covers a SetUp that failed
    // before the window existed, since TearDown still runs then.
    if (window) DestroyWindow(window);
    RestoreFixture::TearDown();
  }
  std::vector<std::string> Items(int id) const {
    std::vector<std::string> items;
    HWND combo = GetDlgItem(window, id);
    const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      // CB_GETLBTEXT is given no buffer length, so this array must stay longer than the longest
      // entry a test puts in a list.
      char text[1100] = {};
      SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    return items;
  }
  // Gives CB_ERR when nothing is selected, as in an empty list.
  LRESULT Selection(int id) const { return SendMessageA(GetDlgItem(window, id), CB_GETCURSEL, 0, 0); }
};

TEST_F(ArchiveLists, ConfiguredSlotsAreListedAndTheSecondEntryGivesItsIndex) {
  Settings s = *CurrentSettings();
  // Clears the fixture's own slot so that only 0, 3 and 7 are configured. The gaps make a position
  // in the list differ from the slot index.
  s.BackupTarget[kSlot].clear();
  s.BackupTarget[0] = root / "t0";
  s.BackupTarget[3] = root / "t3";
  s.BackupTarget[7] = root / "t7";
  PublishSettings(s);

  FillTargetList(window);
  const std::vector<std::string> expected = {"[0] - " + (root / "t0"), "[3] - " + (root / "t3"),
                                             "[7] - " + (root / "t7")};
  EXPECT_EQ(Items(IDC_ARC_TARGETS), expected);
  EXPECT_EQ(Selection(IDC_ARC_TARGETS), 0);
  EXPECT_EQ(SelectedTargetIndex(window), 0);
  SendMessageA(GetDlgItem(window, IDC_ARC_TARGETS), CB_SETCURSEL, 1, 0);
  // Position 1 has to read as slot 3; a position returned as it stands would give 1.
  EXPECT_EQ(SelectedTargetIndex(window), 3);
  SendMessageA(GetDlgItem(window, IDC_ARC_TARGETS), CB_SETCURSEL, 2, 0);
  EXPECT_EQ(SelectedTargetIndex(window), 7);

  // No configured slot: an empty list without selection, which reads as index 0.
  PublishSettings(Settings{});
  // The second fill also has to remove the three entries left by the first.
  FillTargetList(window);
  EXPECT_TRUE(Items(IDC_ARC_TARGETS).empty());
  EXPECT_EQ(SelectedTargetIndex(window), 0);
}

TEST_F(ArchiveLists, RefreshFillsTheThreeListsOfTheChosenTargetWithTheNewestSelected) {
  for (const char* stem : {"1405800000", "1405948800"}) WritePair(target + "\\Data\\LAST", stem, "x");
  MakeDirs(target + "\\Info\\LAST\\1405900000");
  // Another target's snapshots must not show.
  Settings s = *CurrentSettings();
  s.BackupTarget[0] = root / "other";
  PublishSettings(s);
  MakeDirs(root / "other\\Data\\LAST");
  WritePair(root / "other\\Data\\LAST", "1405000000", "x");

  FillTargetList(window);
  SendMessageA(GetDlgItem(window, IDC_ARC_TARGETS), CB_SETCURSEL, 1, 0);
  // Slot 0 now comes first in the list and the fixture's slot second. The rest of the test relies
  // on position 1 meaning the fixture's target.
  ASSERT_EQ(SelectedTargetIndex(window), kSlot);
  // Stale entries from an earlier target go.
  SendMessageA(GetDlgItem(window, IDC_ARC_LOG), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("stale"));
  RefreshSnapshotLists(window);

  const std::vector<std::string> daily = {DailyEntry("1405948800"), DailyEntry("1405800000")};
  EXPECT_EQ(Items(IDC_ARC_DAILY), daily);
  EXPECT_EQ(Selection(IDC_ARC_DAILY), 0);
  // This target has no log snapshots, so only clearing the list before filling it can remove the
  // stale entry.
  EXPECT_TRUE(Items(IDC_ARC_LOG).empty());
  EXPECT_EQ(Selection(IDC_ARC_LOG), CB_ERR);
  const std::vector<std::string> info = {"1405900000  -  " + FormatSnapshotTime("1405900000")};
  EXPECT_EQ(Items(IDC_ARC_INFO), info);
  EXPECT_EQ(Selection(IDC_ARC_INFO), 0);

  SendMessageA(GetDlgItem(window, IDC_ARC_TARGETS), CB_SETCURSEL, 0, 0);
  // CB_SETCURSEL sends no selection-change notice, so the test has to call the refresh itself
  // after each change of target.
  RefreshSnapshotLists(window);
  const std::vector<std::string> otherDaily = {DailyEntry("1405000000")};
  EXPECT_EQ(Items(IDC_ARC_DAILY), otherDaily);
  // The other target was given only Data\LAST. Its missing Info directory must empty the list that
  // still showed 1405900000.
  EXPECT_TRUE(Items(IDC_ARC_INFO).empty());

  // LastDailyBackupNo 0: no list is filled even though snapshots exist.
  s.LastDailyBackupNo = 0;
  PublishSettings(s);
  // Goes back to the target that has daily and info snapshots. The daily list still holds the
  // other target's entry, so the refresh must clear it even when it adds nothing.
  SendMessageA(GetDlgItem(window, IDC_ARC_TARGETS), CB_SETCURSEL, 1, 0);
  RefreshSnapshotLists(window);
  for (int id : {IDC_ARC_DAILY, IDC_ARC_LOG, IDC_ARC_INFO}) EXPECT_TRUE(Items(id).empty()) << id;
}

}  // namespace
