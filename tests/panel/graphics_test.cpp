// The brush and pictures of start-up: everything made is released again,
// also when a load fails half-way.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "app/graphics.h"
#include "res/resource_names.h"
#include "tests/support/test_support.h"

namespace {

struct GraphicsTest : ::testing::Test {
  HINSTANCE pictures = GetModuleHandleA(nullptr);  // this executable carries the program's resources
  DWORD before = 0;

  void SetUp() override {
    // The icons are the module's shared ones: loaded once, they stay with
    // the module, so the count is taken with them in place.
    ASSERT_EQ(LoadGraphics(pictures).item, nullptr);
    ReleaseGraphics();
    before = GdiObjectCount();
    ASSERT_NE(before, 0u) << "this platform gives no GDI object count";
  }
  // The other tests of this process draw with them.
  void TearDown() override { LoadGraphics(pictures); }
};

TEST_F(GraphicsTest, ReleaseDeletesTheBrushAndTheBitmapsAndLeavesTheCountAsBefore) {
  const GraphicsFailure loaded = LoadGraphics(pictures);
  ASSERT_EQ(loaded.item, nullptr) << loaded.item;
  EXPECT_GE(GdiObjectCount(), before + 12);  // the brush and eleven bitmaps
  const HGDIOBJ brush = BlackBrush();
  std::vector<HGDIOBJ> bitmaps;
  for (const char* name : kFaces) bitmaps.push_back(BitmapByName(name));

  ReleaseGraphics();
  EXPECT_EQ(GdiObjectCount(), before);
  EXPECT_EQ(GetObjectType(brush), 0u);
  for (HGDIOBJ bitmap : bitmaps) EXPECT_EQ(GetObjectType(bitmap), 0u);
  EXPECT_EQ(BlackBrush(), nullptr);
  EXPECT_EQ(IconByName(kIconAll), nullptr);
}

TEST_F(GraphicsTest, RepeatedLoadsReplaceTheirPredecessorsInsteadOfPilingUp) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(LoadGraphics(pictures).item, nullptr);
  ReleaseGraphics();
  EXPECT_EQ(GdiObjectCount(), before);
}

TEST_F(GraphicsTest, ADamagedFaceIsAFailureThoughTheSystemGivesNoCode) {
  char self[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  TempDir here;
  const std::string damaged = CopyWithDamagedBitmap(self, here.path, kFaceBanner);
  ASSERT_NE(damaged, "");
  HMODULE module = LoadLibraryExA(damaged.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  // A code an earlier call left behind is not the load's.
  SetLastError(ERROR_FILE_NOT_FOUND);
  const GraphicsFailure failed = LoadGraphics(module);
  FreeLibrary(module);
  EXPECT_STREQ(failed.item, kFaceBanner);
  EXPECT_EQ(failed.code, 0u);
  // What was made before it went again (that module's shared icons stay
  // with it, so the count does not tell).
  EXPECT_EQ(BlackBrush(), nullptr);
  EXPECT_EQ(BitmapByName(kFaces[0]), nullptr);
}

TEST_F(GraphicsTest, LoadFromAModuleWithoutThePicturesNamesTheFirstAndKeepsNothing) {
  const GraphicsFailure failed = LoadGraphics(GetModuleHandleA("kernel32.dll"));
  EXPECT_STREQ(failed.item, kIconAll);
  EXPECT_NE(failed.code, 0u);
  EXPECT_EQ(GdiObjectCount(), before);  // the brush made before the icon went again
  EXPECT_EQ(BlackBrush(), nullptr);
}

}  // namespace
