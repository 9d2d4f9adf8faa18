// The two dialog templates as the suite's operators know them: captions,
// sizes, and every control in tab order with its kind, text, place and state.
#include <gtest/gtest.h>

#include "app/archive_dialog.h"
#include "app/server_dialog.h"
#include "core/settings.h"
#include "platform/run_flags.h"
#include "res/resource.h"
#include "tests/dialogs/dialog_support.h"
#include "tests/support/test_support.h"

namespace {

// Creates each dialog window from its resource template with its real dialog procedure, then
// compares the live windows with a table of expected rows. ExpectFrame checks the outer window;
// ExpectControls walks the children in order, hands each to ExpectKind for its style, then checks
// text, state and place itself. Places are written in dialog units and pass through DialogUnits
// before the comparison in pixels. ExpectKind fills and empties combo and list boxes, so whatever
// a test needs from their first contents must be read before ExpectControls runs.
enum Kind { kPush, kCheck, kRadio, kLabel, kCentred, kLine, kCombo, kList };

// One expected row. The text is a borrowed pointer, so a string built at run time must outlive the
// table. Combo and list rows leave it unchecked, and a combo's h is the height with its list open.
struct Control {
  int id;
  Kind kind;
  const char* text;
  int x, y, w, h;
  // The state after initialisation has run, which may differ from the template's own.
  bool disabled;
};

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return Lower(name);
}

// Where the dialog manager puts a control: origin and size are converted
// from dialog units each on its own, as the template gives them.
RECT DialogUnits(HWND dialog, int x, int y, int w, int h) {
  RECT units{x, y, w, h};
  // MapDialogRect scales each field by itself, so width and height travel in right and bottom.
  // Adding before scaling could round differently: with a horizontal base unit of 6 pixels, x 7
  // and w 53 give 11 + 80 = 91, but 60 units give 90.
  MapDialogRect(dialog, &units);
  return RECT{units.left, units.top, units.left + units.right, units.top + units.bottom};
}

// Only the combo case uses y and h, to work out where its open list must end.
void ExpectKind(HWND dialog, HWND child, Kind kind, int y, int h, const char* what) {
  // Taken before the cases add entries. Scroll bar bits change with the contents, so those checks
  // read the style afresh.
  const LONG style = GetWindowLongA(child, GWL_STYLE);
  // Button types are numbers in the low bits, not separate flags, so the whole field is masked out
  // and compared.
  const LONG button = style & BS_TYPEMASK;
  switch (kind) {
    case kPush:
      EXPECT_EQ(ClassOf(child), "button") << what;
      EXPECT_EQ(button, BS_PUSHBUTTON) << what << ": a default or other button";
      break;
    case kCheck: EXPECT_EQ(button, BS_AUTOCHECKBOX) << what; break;
    case kRadio: EXPECT_EQ(button, BS_AUTORADIOBUTTON) << what; break;
    case kLabel: EXPECT_EQ(style & SS_TYPEMASK, SS_LEFT) << what; break;
    case kCentred: EXPECT_EQ(style & SS_TYPEMASK, SS_CENTER) << what; break;
    case kLine: EXPECT_EQ(style & SS_TYPEMASK, SS_ETCHEDHORZ) << what; break;
    case kCombo:
      EXPECT_EQ(ClassOf(child), "combobox") << what;
      EXPECT_EQ(style & 3, CBS_DROPDOWNLIST) << what;
      {
        // The vertical scroll bar belongs to the list that drops down; it
        // shows once the entries need more room than the list has.
        COMBOBOXINFO info{};
        // GetComboBoxInfo fails unless the size is filled in first.
        info.cbSize = sizeof info;
        // A failure here leaves only this function: the tab stop check is skipped, and
        // ExpectControls goes on with the same control.
        ASSERT_TRUE(GetComboBoxInfo(child, &info)) << what;
        for (int i = 0; i < 40; ++i) SendMessageA(child, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("entry"));
        SendMessageA(child, CB_SHOWDROPDOWN, TRUE, 0);
        EXPECT_TRUE(GetWindowLongA(info.hwndList, GWL_STYLE) & WS_VSCROLL) << what;
        RECT open{};
        GetWindowRect(info.hwndList, &open);
        // Treats the rectangle as two points and moves them from screen to client coordinates, the
        // space MapDialogRect's result is in.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&open), 2);
        SendMessageA(child, CB_SHOWDROPDOWN, FALSE, 0);
        // Open, the list reaches down to the template's height, less what
        // does not make a whole line.
        RECT units{0, y, 0, h};
        MapDialogRect(dialog, &units);
        const int bottom = units.top + units.bottom;
        // Item 0 asks for the height of a list line; -1 would ask for the selection field.
        const int line = static_cast<int>(SendMessageA(child, CB_GETITEMHEIGHT, 0, 0));
        EXPECT_LE(open.bottom, bottom) << what << ": open height";
        // With a bottom of 300 and lines of 13 pixels, 288 to 300 pass: a gap of 13 would have
        // held another line.
        EXPECT_GT(open.bottom, bottom - line) << what << ": open height";
        SendMessageA(child, CB_RESETCONTENT, 0, 0);
      }
      break;
    case kList:
      EXPECT_EQ(ClassOf(child), "listbox") << what;
      {
        // Unsorted: lines stay in the order they came; the scroll bar shows
        // once there are more lines than room.
        for (const char* line : {"b", "a"}) SendMessageA(child, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
        char first[8] = {};
        // Index 0 is "b" only if the list was empty before and does not sort; a sorting list would
        // give "a".
        SendMessageA(child, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(first));
        EXPECT_STREQ(first, "b") << what;
        for (int i = 0; i < 40; ++i) SendMessageA(child, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("line"));
        EXPECT_TRUE(GetWindowLongA(child, GWL_STYLE) & WS_VSCROLL) << what;
        SendMessageA(child, LB_RESETCONTENT, 0, 0);
      }
      EXPECT_FALSE(style & LBS_SORT) << what;
      EXPECT_TRUE(GetWindowLongA(child, GWL_EXSTYLE) & WS_EX_STATICEDGE) << what;
      break;
  }
  const bool takesTab = kind == kPush || kind == kCheck || kind == kRadio || kind == kCombo || kind == kList;
  EXPECT_EQ((style & WS_TABSTOP) != 0, takesTab) << what;
}

void ExpectControls(HWND dialog, const std::vector<Control>& expected) {
  std::vector<HWND> children;
  // The dialog manager creates children in template order, and the sibling chain keeps it, so
  // position i here matches row i.
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) children.push_back(child);
  // Fatal, because the loop below indexes both vectors with one counter.
  ASSERT_EQ(children.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Control& c = expected[i];
    HWND child = children[i];
    // The position is part of the message because two rows may share an id.
    const std::string what = "control #" + std::to_string(i) + " (id " + std::to_string(c.id) + ")";
    EXPECT_EQ(GetDlgCtrlID(child), c.id) << what;
    ExpectKind(dialog, child, c.kind, c.y, c.h, what.c_str());
    if (c.kind != kCombo && c.kind != kList) {
      char text[256] = {};
      GetWindowTextA(child, text, sizeof text);
      EXPECT_STREQ(text, c.text) << what;
    }
    EXPECT_EQ(IsWindowEnabled(child) == FALSE, c.disabled) << what;

    RECT placed;
    GetWindowRect(child, &placed);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&placed), 2);
    const RECT want = DialogUnits(dialog, c.x, c.y, c.w, c.h);
    EXPECT_EQ(placed.left, want.left) << what;
    EXPECT_EQ(placed.top, want.top) << what;
    // The separators run past both edges of the dialog; the platform may
    // round their far end by a pixel or two.
    EXPECT_NEAR(placed.right, want.right, c.kind == kLine ? 2 : 0) << what;
    // A closed drop-down list is as high as its font (the open height is
    // checked above) and a list box keeps whole lines.
    if (c.kind != kCombo && c.kind != kList) {
      EXPECT_EQ(placed.bottom, want.bottom) << what;
    }
  }
}

void ExpectFrame(HWND dialog, const char* caption, int w, int h) {
  char text[128] = {};
  GetWindowTextA(dialog, text, sizeof text);
  EXPECT_STREQ(text, caption);
  const LONG style = GetWindowLongA(dialog, GWL_STYLE);
  EXPECT_TRUE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
  // WS_CAPTION is made of two bits, so a nonzero result alone would also accept a plain border.
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_FALSE(style & WS_SYSMENU);
  RECT client;
  GetClientRect(dialog, &client);
  const RECT want = DialogUnits(dialog, 0, 0, w, h);
  EXPECT_EQ(client.right, want.right);
  EXPECT_EQ(client.bottom, want.bottom);
  // Centred on the screen's work area.
  RECT frame, work;
  GetWindowRect(dialog, &frame);
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  // Halving whole pixels loses up to one: a frame from 432 to 933 has its middle at 682, a work
  // area 1366 wide at 683.
  EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 2);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, (work.top + work.bottom) / 2, 2);
}

// Flags, program directory and settings are set before a test creates its dialog, because the
// directory labels are expected to show these paths.
struct TemplateTest : ::testing::Test {
  TempDir root;
  HWND dialog = nullptr;
  void SetUp() override {
    ResetRunFlags();
    SetProgramDir(root / "client\\programs");
    Settings s;
    s.WorkDir = Lower(root / "work");
    PublishSettings(s);
  }
  void TearDown() override {
    // Also runs after a failed assertion; the handle is null if creation failed.
    if (dialog) DestroyWindow(dialog);
  }
};

TEST_F(TemplateTest, ArchiveDialogTemplate) {
  // Returns once initialisation is done. The test pumps no messages, so timer messages are not
  // dispatched and the rows describe the state before any poll.
  dialog = CreateDialogParamA(GetModuleHandleA(nullptr), "DLG_BACKUP", nullptr, ArchiveDialogProc, 0);
  ASSERT_TRUE(dialog);
  ExpectFrame(dialog, "TAVRO Start - Archive - Backup", 251, 271);
  // Texts of the value labels as initialisation left them are not the
  // template's; those rows give what the dialog shows with this set-up.
  const std::string work = Lower(root / "work");
  // Read back from the dialog, so this row tests the label's kind, place and state but not its
  // wording.
  const std::string lastTime = ItemText(dialog, IDC_ARC_LASTTIME);
  const std::vector<Control> controls = {
      {IDC_ARC_EXIT, kPush, "Exit", 7, 252, 53, 14, false},
      {IDC_ARC_CREATE, kPush, "Create Backup", 83, 252, 73, 14, false},
      {IDC_ARC_HEAD_WORK, kLabel, "Source (work) directory", 9, 5, 224, 8, false},
      {IDC_ARC_WORKDIR, kLabel, work.c_str(), 9, 15, 224, 8, false},
      {IDC_ARC_HEAD_LASTTIME, kLabel, "Last backup time", 9, 29, 224, 8, false},
      {IDC_ARC_LASTTIME, kLabel, lastTime.c_str(), 9, 39, 224, 8, false},
      {IDC_ARC_HEAD_TARGET, kLabel, "Backup directory", 9, 57, 224, 8, false},
      {IDC_ARC_TARGETS, kCombo, "", 8, 68, 234, 81, false},
      {IDC_ARC_HEAD_DAILY, kLabel, "Last Event database (\\DATA) backups", 9, 88, 224, 8, false},
      {IDC_ARC_DAILY, kCombo, "", 8, 99, 165, 81, false},
      {IDC_ARC_DAILY_BACK, kPush, "Copy Back", 176, 100, 55, 12, true},
      {IDC_ARC_HEAD_LOG, kLabel, "Last LOG database (\\DATA\\LOG) backups", 9, 117, 224, 8, false},
      {IDC_ARC_LOG, kCombo, "", 8, 128, 165, 81, false},
      {IDC_ARC_LOG_BACK, kPush, "Copy Back", 176, 129, 55, 12, true},
      {IDC_ARC_HEAD_INFO, kLabel, "Last Account database (\\INFO\\) backups", 9, 147, 224, 8, false},
      {IDC_ARC_INFO, kCombo, "", 8, 158, 165, 81, false},
      {IDC_ARC_INFO_BACK, kPush, "Copy Back", 176, 159, 55, 12, true},
      {IDC_ARC_DAILY_UNLOCK, kCheck, "", 233, 98, 24, 12, false},
      {IDC_ARC_LOG_UNLOCK, kCheck, "", 233, 127, 23, 12, false},
      {IDC_ARC_INFO_UNLOCK, kCheck, "", 233, 157, 23, 12, false},
      {IDC_ARC_PROGRESS, kList, "", 8, 179, 235, 75, false},
      {IDC_ARC_SERVER, kPush, "Restore Server", 159, 252, 73, 14, true},
      {IDC_ARC_SERVER_UNLOCK, kCheck, "", 234, 251, 12, 11, true},  // stand-alone station
      {IDC_ARC_LINE, kLine, "", -1, 51, 258, 1, false},
  };
  ExpectControls(dialog, controls);
}

TEST_F(TemplateTest, ServerDialogTemplate) {
  dialog = CreateDialogParamA(GetModuleHandleA(nullptr), "DLG_RESTORE_SERVER", nullptr, ServerRestoreDialogProc, 0);
  ASSERT_TRUE(dialog);
  ExpectFrame(dialog, "TAVRO Start - Copy back Client database to Server", 251, 135);
  const LONG style = GetWindowLongA(dialog, GWL_STYLE);
  EXPECT_TRUE(style & WS_VISIBLE);
  // The dialog manager can turn the template's DS_CONTEXTHELP into the extended style, so either
  // form counts.
  EXPECT_TRUE((style & DS_CONTEXTHELP) || (GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_CONTEXTHELP))
      << std::hex << style << " " << GetWindowLongA(dialog, GWL_EXSTYLE);
  const std::string client = Lower(root / "client");
  const std::string work = Lower(root / "work");
  const std::vector<Control> controls = {
      {IDC_SRV_EXIT, kPush, "Exit", 43, 116, 73, 14, false},
      {IDC_SRV_HEAD_SOURCE, kLabel, "Source (Client) directory", 9, 7, 224, 8, false},
      {IDC_SRV_SOURCE, kLabel, client.c_str(), 9, 17, 224, 8, false},
      {IDC_SRV_HEAD_DEST, kLabel, "Destination directory", 9, 31, 224, 8, false},
      {IDC_SRV_DEST, kLabel, work.c_str(), 9, 41, 224, 8, false},
      {IDC_SRV_RESTORE, kPush, "Restore Server", 121, 116, 73, 14, true},
      {IDC_SRV_UNLOCK, kCheck, "", 196, 115, 12, 11, true},  // until the first poll
      {IDC_SRV_LINE_LOW, kLine, "", -2, 90, 258, 1, false},
      {IDC_SRV_LINE_TOP, kLine, "", -2, 56, 258, 1, false},
      {IDC_SRV_OPTION, kRadio, "Copy back only Event database and Account database.", 8, 62, 240, 12, false},
      {IDC_SRV_OPTION, kRadio, "Copy back all data to reinstalled server. ", 8, 73, 240, 12, true},
      {IDC_SRV_STATUS, kCentred, "", 12, 100, 224, 8, false},
  };
  // Both radio buttons carry the same id, and a lookup by id would reach only the first; the walk
  // by position checks each.
  ExpectControls(dialog, controls);
}

}  // namespace
