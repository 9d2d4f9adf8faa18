// The brush and pictures of start-up: everything made is released again,
// also when a load fails half-way.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "app/graphics.h"
#include "tests/support/test_support.h"

namespace {

const char* const kBitmaps[] = {"IDB_TSYS_1", "IDB_TSYS_2", "IDB_TCFG_1", "IDB_TCFG_2", "IDB_TLST_1", "IDB_TLST_2",
                                "IDB_ARC_1",  "IDB_ARC_2",  "IDB_CLOSE_1", "IDB_CLOSE_2", "IDB_TST"};

struct GraphicsTest : ::testing::Test {
  HINSTANCE pictures = GetModuleHandleA(nullptr);  // this executable carries the program's resources
  DWORD before = 0;

  void SetUp() override {
    // The icons are the module's shared ones: loaded once, they stay with
    // the module, so the count is taken with them in place.
    ASSERT_EQ(LoadGraphics(pictures).code, 0u);
    ReleaseGraphics();
    before = GdiObjectCount();
    ASSERT_NE(before, 0u) << "this platform gives no GDI object count";
  }
  // The other tests of this process draw with them.
  void TearDown() override { LoadGraphics(pictures); }
};

TEST_F(GraphicsTest, ReleaseDeletesTheBrushAndTheBitmapsAndLeavesTheCountAsBefore) {
  const GraphicsFailure loaded = LoadGraphics(pictures);
  ASSERT_EQ(loaded.code, 0u) << loaded.item;
  EXPECT_GE(GdiObjectCount(), before + 12);  // the brush and eleven bitmaps
  const HGDIOBJ brush = BlackBrush();
  std::vector<HGDIOBJ> bitmaps;
  for (const char* name : kBitmaps) bitmaps.push_back(BitmapByName(name));

  ReleaseGraphics();
  EXPECT_EQ(GdiObjectCount(), before);
  EXPECT_EQ(GetObjectType(brush), 0u);
  for (HGDIOBJ bitmap : bitmaps) EXPECT_EQ(GetObjectType(bitmap), 0u);
  EXPECT_EQ(BlackBrush(), nullptr);
  EXPECT_EQ(IconByName("TFULL"), nullptr);
}

TEST_F(GraphicsTest, RepeatedLoadsReplaceTheirPredecessorsInsteadOfPilingUp) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(LoadGraphics(pictures).code, 0u);
  ReleaseGraphics();
  EXPECT_EQ(GdiObjectCount(), before);
}

TEST_F(GraphicsTest, LoadFromAModuleWithoutThePicturesNamesTheFirstAndKeepsNothing) {
  const GraphicsFailure failed = LoadGraphics(GetModuleHandleA("kernel32.dll"));
  EXPECT_STREQ(failed.item, "TFULL");
  EXPECT_NE(failed.code, 0u);
  EXPECT_EQ(GdiObjectCount(), before);  // the brush made before the icon went again
  EXPECT_EQ(BlackBrush(), nullptr);
}

}  // namespace
