// The program's fixed time zone: the quotient of the system bias, the TZ
// entry it puts into its environment, and the seconds value that converts
// back to the local date and time it was made from, checked against the C
// runtime's own conversions under that TZ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "tests/support/test_support.h"

namespace {

struct ZoneCase {
  long bias;             // minutes, UTC minus local
  const char* quotient;  // "Time.Zone"
  const char* tz;        // the environment entry
};

const ZoneCase kZones[] = {
    {-60, "-1", "GMT-1"}, {300, "5", "GMT5"}, {-330, "-5", "GMT-5"},
    {-120, "-2", "GMT-2"}, {0, "0", "GMT0"},  {90, "1", "GMT1"},
};

struct TimeZoneTest : ::testing::Test {
  std::string savedTz;
  long savedQuotient = 0;
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedTz = tz ? tz : "";
    savedQuotient = TimeZoneQuotient();
  }
  void TearDown() override {
    _putenv(("TZ=" + savedTz).c_str());
    _tzset();
    SetTimeZoneQuotient(savedQuotient);
  }
};

TEST_F(TimeZoneTest, BiasGivesTheQuotientAndTheTzEntryTheRuntimeFollows) {
  for (const ZoneCase& c : kZones) {
    EXPECT_EQ(ApplyTimeZoneBias(c.bias), c.quotient) << c.bias;
    const char* tz = std::getenv("TZ");
    ASSERT_NE(tz, nullptr);
    EXPECT_STREQ(tz, c.tz) << c.bias;
    EXPECT_EQ(TimeZoneQuotient(), std::atol(c.quotient));
    // The runtime re-read the entry: seconds west of UTC, no daylight rule.
    EXPECT_EQ(_timezone, std::atol(c.quotient) * 3600L) << c.bias;
    EXPECT_EQ(_daylight, 0) << c.bias;
  }
}

TEST_F(TimeZoneTest, SecondsValueConvertsBackToItsLocalDateAndTime) {
  const SYSTEMTIME moments[] = {
      MakeTime(2014, 7, 22, 8, 15, 3),
      MakeTime(2000, 2, 29, 23, 59, 59),  // leap day, last second
      MakeTime(1999, 12, 31, 23, 30, 0),  // crosses the year in UTC for western zones
      MakeTime(2024, 3, 1, 0, 0, 0),
      MakeTime(1970, 1, 2, 1, 0, 0),
  };
  for (const ZoneCase& c : kZones) {
    ApplyTimeZoneBias(c.bias);
    for (const SYSTEMTIME& local : moments) {
      const uint32_t seconds = SecondsFromLocal(local);
      const SYSTEMTIME back = LocalFromSeconds(seconds);
      EXPECT_EQ(back.wYear, local.wYear) << c.tz;
      EXPECT_EQ(back.wMonth, local.wMonth) << c.tz;
      EXPECT_EQ(back.wDay, local.wDay) << c.tz;
      EXPECT_EQ(back.wHour, local.wHour) << c.tz;
      EXPECT_EQ(back.wMinute, local.wMinute) << c.tz;
      EXPECT_EQ(back.wSecond, local.wSecond) << c.tz;

      // The runtime, under the same TZ, reads the value as the same local time
      // and makes the same value from it.
      const time_t asTime = static_cast<time_t>(seconds);
      const std::tm* tm = std::localtime(&asTime);
      ASSERT_NE(tm, nullptr) << c.tz;
      EXPECT_EQ(tm->tm_year + 1900, local.wYear) << c.tz;
      EXPECT_EQ(tm->tm_mon + 1, local.wMonth) << c.tz;
      EXPECT_EQ(tm->tm_mday, local.wDay) << c.tz;
      EXPECT_EQ(tm->tm_hour, local.wHour) << c.tz;
      EXPECT_EQ(tm->tm_min, local.wMinute) << c.tz;
      EXPECT_EQ(tm->tm_sec, local.wSecond) << c.tz;
      EXPECT_EQ(back.wDayOfWeek, tm->tm_wday) << c.tz;
      std::tm made{};
      made.tm_year = local.wYear - 1900;
      made.tm_mon = local.wMonth - 1;
      made.tm_mday = local.wDay;
      made.tm_hour = local.wHour;
      made.tm_min = local.wMinute;
      made.tm_sec = local.wSecond;
      made.tm_isdst = 0;
      EXPECT_EQ(static_cast<uint32_t>(std::mktime(&made)), seconds) << c.tz;
    }
  }
}

TEST_F(TimeZoneTest, SecondsValueIsUtcInAWholeHourZone) {
  // 2014-07-22 08:15:03 at UTC+1 is 07:15:03 UTC.
  ApplyTimeZoneBias(-60);
  EXPECT_EQ(SecondsFromLocal(MakeTime(2014, 7, 22, 8, 15, 3)), 1406013303u);
  ApplyTimeZoneBias(300);
  EXPECT_EQ(SecondsFromLocal(MakeTime(2014, 7, 22, 2, 15, 3)), 1406013303u);
}

}  // namespace
