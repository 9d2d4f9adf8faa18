// Run by ctest once per zone with TZ set for Wine (see area.cmake): the
// program started in that zone stores the whole hours of its bias.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/harness/harness.h"
#include "tests/support/test_support.h"

TEST(TimeZoneEndToEnd, StartStoresTheQuotientOfTheSystemBias) {
  const char* expected = std::getenv("TV_EXPECTED_ZONE");
  ASSERT_NE(expected, nullptr) << "run through ctest, which sets TZ and TV_EXPECTED_ZONE";
  EndEverything();
  TempDir dir;
  Installation inst = MakeInstallation(dir.path);
  ASSERT_EQ(inst.error, "");
  Process tvstart = StartTvStart(inst);
  ASSERT_NE(WaitForWindow("TAVRO Start", nullptr, tvstart.id), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return ReadIni(inst.mainIni, "System5", "Time.Zone") != "<missing>"; }));
  EXPECT_EQ(ReadIni(inst.mainIni, "System5", "Time.Zone"), expected);
  StopTvStart(tvstart);
  EndEverything();
}
