/*
 * Fills the archive dialog's combo boxes from the catalogue and reads the chosen target back from
 * its entry text. The target list must be filled first, because each snapshot list asks
 * SelectedTargetIndex whose snapshots to show.
 */
#include "app/catalogue_lists.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/settings.h"
#include "res/resource.h"
#include "restore/catalogue.h"

namespace {

constexpr int kTargetTextLimit = 1000;

// list indexes the table directly, so it must lie within kDailyList..kInfoList.
HWND ListControl(HWND dialog, int list) {
  static const int ids[] = {IDC_ARC_DAILY, IDC_ARC_LOG, IDC_ARC_INFO};
  return GetDlgItem(dialog, ids[list]);
}

void FillCombo(HWND combo, const std::vector<std::string>& entries) {
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  for (const std::string& text : entries) {
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // Selects the first entry; with no entries the call fails and nothing is selected.
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
}

}  // namespace

void FillTargetList(HWND dialog) { FillCombo(GetDlgItem(dialog, IDC_ARC_TARGETS), TargetEntries()); }

int SelectedTargetIndex(HWND dialog) {
  HWND combo = GetDlgItem(dialog, IDC_ARC_TARGETS);
  const LRESULT selected = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  if (selected == CB_ERR) return 0;
  const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, selected, 0);
  if (length == CB_ERR || length < 2) return 0;
  std::string text(static_cast<size_t>(std::max<LRESULT>(length, kTargetTextLimit)) + 1, '\0');
  if (SendMessageA(combo, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(text.data())) == CB_ERR) return 0;
  // The index is the entry's second character: '3' there gives 3, a character that is no digit
  // gives 0.
  const char digit = text[1];
  return digit >= '0' && digit <= '9' ? digit - '0' : 0;
}

void FillSnapshotList(HWND dialog, int list) {
  if (list < kDailyList || list > kInfoList) return;
  const auto settings = CurrentSettings();
  const std::string& target = settings->BackupTarget[SelectedTargetIndex(dialog)];
  FillCombo(ListControl(dialog, list), ListSnapshots(target, list, settings->LastDailyBackupNo));
}

void RefreshSnapshotLists(HWND dialog) {
  // All lists are emptied first, so none still shows the previous target's snapshots while another
  // is being filled.
  for (int list = kDailyList; list <= kInfoList; ++list) {
    SendMessageA(ListControl(dialog, list), CB_RESETCONTENT, 0, 0);
  }
  for (int list = kDailyList; list <= kInfoList; ++list) FillSnapshotList(dialog, list);
}
