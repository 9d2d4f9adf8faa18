// The panel's template, faces, colours and docking, from the real resources.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/graphics.h"
#include "app/main_panel.h"
#include "platform/work_area.h"
#include "res/resource.h"
#include "tests/panel/panel_fixture.h"

namespace {

// Checks the main panel at two levels: the dialog template is decoded word by word from the
// executable's resource, and a live panel is created and asked to draw, colour and dock itself.
// Drawing goes into off-screen bitmaps whose pixels are compared with the resource pictures.
// Docking is driven by a pinned work area, and the edge notices the panel sends are collected and
// compared. Tests that create a panel stop its timers straight away, so ticks happen only where a
// test calls them.
RECT DialogUnits(HWND dialog, int x, int y, int w, int h) {
  RECT r{x, y, x + w, y + h};
  MapDialogRect(dialog, &r);
  return r;
}

TEST_F(PanelTest, TemplateIsACaptionlessPanelOfOneHundredByOneHundredFiftyUnits) {
  CreatePanel();
  StopTimers();
  const LONG style = GetWindowLongA(panel, GWL_STYLE);
  const LONG exStyle = GetWindowLongA(panel, GWL_EXSTYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_EQ(style & WS_CAPTION, 0);
  EXPECT_EQ(style & WS_SYSMENU, 0);
  EXPECT_TRUE(exStyle & WS_EX_STATICEDGE);

  RECT client;
  GetClientRect(panel, &client);
  // The expected size is converted with the panel's own font, so the check holds at any
  // resolution: 100 by 150 are dialog units, not pixels.
  const RECT expected = DialogUnits(panel, 0, 0, 100, 150);
  EXPECT_EQ(client.right, expected.right);
  EXPECT_EQ(client.bottom, expected.bottom);

  LOGFONTA font{};
  GetObjectA(reinterpret_cast<HFONT>(SendMessageA(panel, WM_GETFONT, 0, 0)), sizeof font, &font);
  EXPECT_STREQ(font.lfFaceName, "Tahoma");
  HDC screen = GetDC(nullptr);
  // A negative lfHeight gives the character height without the internal leading. Eight points at
  // 96 dpi are 8 * 96 / 72 = 10.67, which MulDiv rounds to 11.
  EXPECT_EQ(-font.lfHeight, MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72));
  ReleaseDC(nullptr, screen);
}

// The template as the resource holds it (the live controls may be adjusted
// by the platform, for example etched frames).
struct TemplateItem {
  DWORD style = 0;
  int x = 0, y = 0, w = 0, h = 0;
  DWORD id = 0;
  // Stays 0 for a class given by a name other than Button or Static, so a comparison with either
  // atom then fails.
  WORD classAtom = 0;
  std::string text;
};
struct Template {
  DWORD style = 0, exStyle = 0;
  int w = 0, h = 0;
  WORD points = 0;
  std::string face, caption;
  std::vector<TemplateItem> items;
};

// Reads one variable-length field and moves p behind it. The word 0xFFFF announces an ordinal in
// the next word: it goes to the optional argument and the text stays empty. Otherwise the field is
// a zero-terminated UTF-16 string, so "Date" takes five words and an empty field one. Each
// character is cut to its low byte, which suits the plain ASCII texts expected here.
std::string ReadSzOrOrd(const WORD*& p, WORD* ordinal = nullptr) {
  std::string text;
  if (*p == 0xFFFF) {
    if (ordinal) *ordinal = p[1];
    p += 2;
    return text;
  }
  while (*p) text += static_cast<char>(*p++);
  ++p;
  return text;
}

// Walks the template strictly from front to back, because the menu, class, caption and face fields
// vary in length and each start is known only once the field before it has been read.
Template ReadMainTemplate() {
  Template t;
  HRSRC found = FindResourceA(nullptr, "DLG_MAIN", MAKEINTRESOURCEA(5));  // RT_DIALOG
  EXPECT_NE(found, nullptr);
  // The expectation above records a failure but does not stop, so the empty template is returned
  // before anything is dereferenced.
  if (!found) return t;
  const BYTE* base = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
  const WORD* p = reinterpret_cast<const WORD*>(base);
  EXPECT_EQ(p[1], 0xFFFF);  // the extended layout
  // Behind the version and signature words come three double words: help id, extended style and
  // style. The first is passed over.
  const DWORD* d = reinterpret_cast<const DWORD*>(p + 2);
  t.exStyle = d[1];
  t.style = d[2];
  p = reinterpret_cast<const WORD*>(d + 3);
  const WORD count = *p++;
  p += 2;  // x, y
  // Sizes and positions are signed 16-bit values; the frames' x of -7 would read as 65529 if taken
  // unsigned.
  t.w = static_cast<short>(*p++);
  t.h = static_cast<short>(*p++);
  ReadSzOrOrd(p);  // menu
  ReadSzOrOrd(p);  // class
  t.caption = ReadSzOrOrd(p);
  // The font fields exist only in a template with DS_SETFONT, a style the test expects. The two
  // words skipped next are the weight and the pair of bytes for italic and charset.
  t.points = *p++;
  p += 2;  // weight, italic and charset
  t.face = ReadSzOrOrd(p);
  for (WORD i = 0; i < count; ++i) {
    // Each item starts on a four-byte boundary, so the address is rounded up: one ending in 2
    // moves to 4, one ending in 4 stays. Without this, an item after a text with an odd number of
    // words would be read two bytes off.
    p = reinterpret_cast<const WORD*>((reinterpret_cast<UINT_PTR>(p) + 3) & ~UINT_PTR(3));
    const DWORD* item = reinterpret_cast<const DWORD*>(p);
    TemplateItem ti;
    ti.style = item[2];
    // Four 16-bit values for the rectangle follow the item's three double words. The id takes the
    // next four bytes, so the class field begins six shorts after the rectangle's start.
    const short* r = reinterpret_cast<const short*>(item + 3);
    ti.x = r[0];
    ti.y = r[1];
    ti.w = r[2];
    ti.h = r[3];
    ti.id = *reinterpret_cast<const DWORD*>(r + 4);
    p = reinterpret_cast<const WORD*>(r + 6);
    // The class comes as an atom or as a name, depending on the compiler.
    const std::string className = ReadSzOrOrd(p, &ti.classAtom);
    // A class given by name is turned into its atom, so the table of expected controls needs one
    // form only.
    if (_stricmp(className.c_str(), "Button") == 0) ti.classAtom = 0x0080;
    if (_stricmp(className.c_str(), "Static") == 0) ti.classAtom = 0x0082;
    ti.text = ReadSzOrOrd(p);
    // The count is in bytes, not words, so the creation data is skipped through a byte pointer
    // before the next item is aligned.
    const WORD extra = *p++;
    p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + extra);
    t.items.push_back(ti);
  }
  return t;
}

TEST_F(PanelTest, TemplateHoldsEveryControlInOrderWithItsKindRectangleAndText) {
  constexpr WORD kButton = 0x0080, kStatic = 0x0082;
  struct Control {
    DWORD id;
    WORD classAtom;
    DWORD kind;  // BS_OWNERDRAW for buttons, SS_* type for statics
    int x, y, w, h;
    const char* text;
    bool disabled;
  };
  // The order of the rows is part of the check, since items are compared by index. The close
  // button's rectangle lies inside the banner's, and the banner is the one disabled control.
  const Control controls[] = {
      {IDC_PANEL_MAIN, kButton, BS_OWNERDRAW, 8, 61, 84, 16, "", false},
      {IDC_PANEL_SETUP, kButton, BS_OWNERDRAW, 8, 79, 84, 16, "", false},
      {IDC_PANEL_LIST, kButton, BS_OWNERDRAW, 8, 97, 84, 16, "", false},
      {IDC_PANEL_ARCHIVE, kButton, BS_OWNERDRAW, 8, 127, 84, 16, "", false},
      {IDC_PANEL_FRAME_LOW, kStatic, SS_ETCHEDFRAME, -7, 119, 111, 1, "Frame1", false},
      {IDC_PANEL_TIME, kStatic, SS_CENTER, 4, 41, 92, 8, "TiME", false},
      {IDC_PANEL_FRAME_TOP, kStatic, SS_ETCHEDFRAME, -7, 53, 115, 1, "Frame1", false},
      {IDC_PANEL_DATE, kStatic, SS_CENTER, 4, 32, 92, 8, "Date", false},
      {IDC_PANEL_BANNER, kButton, BS_OWNERDRAW, 0, 0, 100, 31, "", true},
      {IDC_PANEL_CLOSE, kButton, BS_OWNERDRAW, 88, 1, 11, 10, "", false},
  };
  const Template t = ReadMainTemplate();
  // Compared as a whole, so an additional style bit fails as well as a missing one.
  EXPECT_EQ(t.style, static_cast<DWORD>(DS_SETFONT | DS_CENTER | WS_POPUP | WS_VISIBLE));
  EXPECT_EQ(t.exStyle, static_cast<DWORD>(WS_EX_STATICEDGE));
  EXPECT_EQ(t.w, 100);
  EXPECT_EQ(t.h, 150);
  EXPECT_EQ(t.points, 8);
  EXPECT_EQ(t.face, "Tahoma");
  EXPECT_EQ(t.caption, "");
  // A different number of items ends the test here, before the loop uses the same index for both
  // lists.
  ASSERT_EQ(t.items.size(), std::size(controls));
  for (size_t i = 0; i < t.items.size(); ++i) {
    const Control& c = controls[i];
    const TemplateItem& item = t.items[i];
    SCOPED_TRACE(c.id);
    EXPECT_EQ(item.id, c.id);
    EXPECT_EQ(item.classAtom, c.classAtom);
    // The button type and the static type occupy the low bits of the style under different masks,
    // so the mask has to follow the class.
    EXPECT_EQ(item.style & (c.classAtom == kButton ? BS_TYPEMASK : SS_TYPEMASK), c.kind);
    EXPECT_TRUE(item.style & WS_VISIBLE);
    EXPECT_EQ((item.style & WS_DISABLED) != 0, c.disabled);
    EXPECT_EQ(item.x, c.x);
    EXPECT_EQ(item.y, c.y);
    EXPECT_EQ(item.w, c.w);
    EXPECT_EQ(item.h, c.h);
    EXPECT_EQ(item.text, c.text);
  }
  // The live panel shows the template's texts until the first tick.
  CreatePanel();
  StopTimers();
  EXPECT_EQ(ItemText(IDC_PANEL_TIME), "TiME");
  EXPECT_EQ(ItemText(IDC_PANEL_DATE), "Date");
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_PANEL_BANNER)));
}

// --- faces ------------------------------------------------------------------

struct Pixels {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  // Memory of the DIB section, valid only as long as bitmap exists.
  uint32_t* bits = nullptr;
  int width, height;
  Pixels(int w, int h) : width(w), height(h) {
    BITMAPINFO info{};
    // The negative height makes the rows run from top to bottom, so pixel (x, y) is bits[y * width
    // + x]. At 32 bits per pixel the rows need no padding.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    previous = SelectObject(dc, bitmap);
    for (int i = 0; i < w * h; ++i) bits[i] = 0x00FF00FF;  // magenta: nothing drawn
  }
  ~Pixels() {
    // A bitmap cannot be deleted properly while it is selected into a device context, so the
    // former one goes back first.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // Returns a copy, which stays valid after the bitmap is gone; FacePixels relies on that when its
  // local Pixels ends.
  std::vector<uint32_t> All() const { return std::vector<uint32_t>(bits, bits + width * height); }
};

// The picture of a resource bitmap, pixel for pixel.
std::vector<uint32_t> FacePixels(const char* name, int w, int h) {
  HBITMAP face = BitmapByName(name);
  EXPECT_NE(face, nullptr) << name;
  BITMAP info{};
  GetObjectA(face, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, w) << name;
  EXPECT_EQ(info.bmHeight, h) << name;
  Pixels copy(w, h);
  HDC source = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(source, face);
  // Copying into the 32-bit section brings pictures of any colour depth to one format, so they can
  // be compared value by value with what the panel drew.
  BitBlt(copy.dc, 0, 0, w, h, source, 0, 0, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
  return copy.All();
}

TEST_F(PanelTest, EachButtonIsDrawnWithItsFaceForItsState) {
  struct Case {
    int id;
    bool pressed;
    const char* face;
    int w, h;
  };
  // The close button is numbered the other way round from the four large buttons: its face 2 is
  // the normal one and face 1 the pressed one. The banner keeps its single picture in both states.
  const Case cases[] = {
      {IDC_PANEL_MAIN, false, "IDB_TSYS_1", 125, 25},    {IDC_PANEL_MAIN, true, "IDB_TSYS_2", 125, 25},
      {IDC_PANEL_SETUP, false, "IDB_TCFG_1", 125, 25},   {IDC_PANEL_SETUP, true, "IDB_TCFG_2", 125, 25},
      {IDC_PANEL_LIST, false, "IDB_TLST_1", 125, 25},    {IDC_PANEL_LIST, true, "IDB_TLST_2", 125, 25},
      {IDC_PANEL_ARCHIVE, false, "IDB_ARC_1", 125, 25},  {IDC_PANEL_ARCHIVE, true, "IDB_ARC_2", 125, 25},
      {IDC_PANEL_CLOSE, false, "IDB_CLOSE_2", 15, 15},   {IDC_PANEL_CLOSE, true, "IDB_CLOSE_1", 15, 15},
      {IDC_PANEL_BANNER, false, "IDB_TST", 150, 50},     {IDC_PANEL_BANNER, true, "IDB_TST", 150, 50},
  };
  CreatePanel();
  StopTimers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    // An item rectangle of the bitmap's own size shows the face unscaled;
    // disabled and focused states do not change the face.
    Pixels target(c.w, c.h);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = c.id;
    item.itemAction = ODA_DRAWENTIRE;
    // Disabled and focused are set in every case, so only the selected bit can account for a
    // change of face.
    item.itemState = (c.pressed ? ODS_SELECTED : 0) | ODS_DISABLED | ODS_FOCUS;
    item.hwndItem = Item(c.id);
    item.hDC = target.dc;
    item.rcItem = RECT{0, 0, c.w, c.h};
    // Called directly, so that the value checked is the one the procedure itself returns.
    EXPECT_EQ(MainPanelProc(panel, WM_DRAWITEM, c.id, reinterpret_cast<LPARAM>(&item)), TRUE);
    // GDI may hold back drawing calls in a batch; the flush makes sure they have reached the
    // bitmap before its memory is read.
    GdiFlush();
    EXPECT_TRUE(target.All() == FacePixels(c.face, c.w, c.h));
  }
}

TEST_F(PanelTest, FaceIsStretchedOverTheWholeItem) {
  CreatePanel();
  StopTimers();
  Pixels target(250, 50);  // twice the face in both directions
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.CtlID = IDC_PANEL_LIST;
  item.hDC = target.dc;
  item.rcItem = RECT{0, 0, 250, 50};
  SendMessageA(panel, WM_DRAWITEM, IDC_PANEL_LIST, reinterpret_cast<LPARAM>(&item));
  GdiFlush();
  const std::vector<uint32_t> face = FacePixels("IDB_TLST_1", 125, 25);
  // Every face pixel covers a 2 by 2 block of the target, and its lower right pixel is sampled.
  // For x = 60 and y = 11 that is column 121 in row 23, index 5871, against index 1435 of the
  // face. The points include the first and the last face pixel, so a face that fills only part of
  // the item is noticed.
  for (int y : {0, 11, 24})
    for (int x : {0, 60, 124}) EXPECT_EQ(target.bits[(2 * y + 1) * 250 + 2 * x + 1], face[y * 125 + x]) << x << "," << y;
}

TEST_F(PanelTest, PressedFacesDifferFromNormalOnes) {
  // No panel is created in this test, so the pictures are loaded explicitly.
  LoadGraphics(GetModuleHandleA(nullptr));
  const char* const pairs[][2] = {{"IDB_TSYS_1", "IDB_TSYS_2"}, {"IDB_TCFG_1", "IDB_TCFG_2"},
                                  {"IDB_TLST_1", "IDB_TLST_2"}, {"IDB_ARC_1", "IDB_ARC_2"}};
  for (const auto& pair : pairs) {
    const std::vector<uint32_t> normal = FacePixels(pair[0], 125, 25);
    const std::vector<uint32_t> pressed = FacePixels(pair[1], 125, 25);
    size_t differing = 0;
    for (size_t i = 0; i < normal.size(); ++i) differing += normal[i] != pressed[i];
    // More than a quarter has to differ: of 125 * 25 = 3125 pixels at least 782, so a few stray
    // pixels do not pass for a pressed look.
    EXPECT_GT(differing, normal.size() / 4) << pair[0];
  }
  const std::vector<uint32_t> closeNormal = FacePixels("IDB_CLOSE_2", 15, 15);
  EXPECT_NE(closeNormal, FacePixels("IDB_CLOSE_1", 15, 15));
}

TEST_F(PanelTest, StaticsAreGreyOnBlackAndTheDialogIsBlack) {
  CreatePanel();
  StopTimers();
  HDC dc = CreateCompatibleDC(nullptr);
  // Unusual colours are set beforehand, so the values checked below must come from the panel and
  // not from the defaults of a new device context.
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkColor(dc, RGB(4, 5, 6));
  const INT_PTR brush =
      SendMessageA(panel, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(Item(IDC_PANEL_TIME)));
  EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), BlackBrush());
  // Without this check the comparison above would also hold if both handles were null.
  EXPECT_NE(BlackBrush(), nullptr);
  EXPECT_EQ(GetTextColor(dc), RGB(153, 153, 153));
  EXPECT_EQ(GetBkColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(reinterpret_cast<HBRUSH>(SendMessageA(panel, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                                  reinterpret_cast<LPARAM>(panel))),
            BlackBrush());
  DeleteDC(dc);
}

// --- docking ----------------------------------------------------------------

TEST_F(PanelTest, PanelDocksToTheWorkAreaCornerAndRedocksWhenItChanges) {
  // Set up before the panel, because the notices sent during creation are examined too.
  Sibling("TAVRO DoR");
  CreatePanel();
  StopTimers();
  RECT client, window;
  GetClientRect(panel, &client);
  GetWindowRect(panel, &window);
  // The whole frame shows, one pixel inside the right and bottom edges.
  EXPECT_EQ(window.right, area.right - 1);
  EXPECT_EQ(window.bottom, area.bottom - 1);
  EXPECT_GT(window.right - window.left, client.right);  // the static edge
  // Creation reports the edges whatever was reported before.
  std::vector<ReceivedNotice> sent = TakeNotices();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, 298u);
  // The notice carries the edge of the work area itself, not the window's edge, which lies one
  // pixel further in. The bottom is sent before the right.
  EXPECT_EQ(sent[0].value, area.bottom);
  EXPECT_EQ(sent[1].code, 297u);
  EXPECT_EQ(sent[1].value, area.right);

  // The task bar moves from the bottom to the right side; the shell tells
  // every top-level window with a settings broadcast.
  RECT moved{0, 0, 1180, 1024};
  PinWorkArea(&moved);
  SendMessageA(panel, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  // The result is checked only after the broadcast and a tick together. With the moved area the
  // window has to end at 1179 and 1023.
  PanelTick(panel);
  GetWindowRect(panel, &window);
  EXPECT_EQ(window.right, moved.right - 1);
  EXPECT_EQ(window.bottom, moved.bottom - 1);
  sent = TakeNotices();
  // Other notices may arrive in between, so only the two edge codes are kept. Exactly one pair is
  // expected, which also rules out a repeated report.
  std::vector<ReceivedNotice> edges;
  for (const ReceivedNotice& n : sent)
    if (n.code == 297 || n.code == 298) edges.push_back(n);
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].code, 298u);
  EXPECT_EQ(edges[0].value, 1024);
  EXPECT_EQ(edges[1].code, 297u);
  EXPECT_EQ(edges[1].value, 1180);

  // An unchanged work area reports nothing more.
  PanelTick(panel);
  PanelTick(panel);
  for (const ReceivedNotice& n : TakeNotices()) EXPECT_TRUE(n.code != 297 && n.code != 298) << n.code;
}

TEST_F(PanelTest, AWorkAreaThatMovesWithoutABroadcastIsFoundByTheMinutesWork) {
  Sibling("TAVRO DoR");
  CreatePanel();
  StopTimers();
  PanelTick(panel);  // takes the first look every panel makes
  // Throws away the edges reported by creation and the first tick; otherwise they would be counted
  // with the pair expected below.
  TakeNotices();
  // Set without the broadcast: the ticks do not look, the minute's work does.
  RECT moved{0, 0, 1180, 1024};
  PinWorkArea(&moved);
  PanelTick(panel);
  MinuteWork(panel);
  RECT window;
  GetWindowRect(panel, &window);
  EXPECT_EQ(window.right, moved.right - 1);
  EXPECT_EQ(window.bottom, moved.bottom - 1);
  std::vector<ReceivedNotice> edges;
  for (const ReceivedNotice& n : TakeNotices())
    if (n.code == 297 || n.code == 298) edges.push_back(n);
  // One pair for the tick and the minute's work together, again with the bottom first.
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].value, 1024);
  EXPECT_EQ(edges[1].value, 1180);
}

TEST_F(PanelTest, DesktopOverridesReplaceTheReportedEdges) {
  struct Case {
    int desktopX, desktopY;
    LPARAM right, bottom;
  };
  // A zero leaves the real edge in force, and each direction is replaced independently: 800 and 0
  // report 800 for the right and the work area's own 994 for the bottom.
  const Case cases[] = {
      {800, 0, 800, 994},
      {0, 600, 1280, 600},
      {0, 0, 1280, 994},
  };
  Sibling("TAVRO DoR");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktopX);
    Settings s = BaseSettings();
    s.DesktopX = c.desktopX;
    s.DesktopY = c.desktopY;
    // Settings and panel state are renewed before creation, because the edges under test are those
    // reported while the panel is made.
    PublishSettings(s);
    ResetPanelState();
    CreatePanel();
    StopTimers();
    std::vector<ReceivedNotice> sent = TakeNotices();
    std::vector<ReceivedNotice> edges;
    for (const ReceivedNotice& n : sent)
      if (n.code == 297 || n.code == 298) edges.push_back(n);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].code, 298u);
    EXPECT_EQ(edges[0].value, c.bottom);
    EXPECT_EQ(edges[1].code, 297u);
    EXPECT_EQ(edges[1].value, c.right);
    DestroyWindow(panel);
    // The handle is dead after DestroyWindow, so it is cleared before the next case or the end of
    // the test.
    panel = nullptr;
  }
}

}  // namespace
