/*
 * Turns the local date and time into the program's seconds value and back, using day arithmetic of
 * its own and a stored whole-hour zone quotient. Both directions read that quotient, so a value
 * converts back correctly only while it stays unchanged; ApplyTimeZoneBias therefore belongs
 * before the first conversion. A pinned time replaces the system's in LocalNow and so in
 * CurrentSeconds, while the shared clock values hold whatever was last set.
 */
#include "platform/clock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

std::atomic<long> zoneQuotient{0};

std::mutex pinLock;
bool pinned = false;
SYSTEMTIME pinnedTime{};

std::mutex clockLock;
SYSTEMTIME clockLocal{};
std::atomic<uint32_t> clockSeconds{0};

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long DaysFromCivil(int y, unsigned m, unsigned d) {
  // Years count from March here, which puts the leap day last; January and February belong to the
  // year before. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388
  // + 135080 - 719468 gives 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yoe + era * 400) + (m <= 2);
}

}  // namespace

long TimeZoneQuotientFromBias(long biasMinutes) { return biasMinutes / 60; }

std::string ApplyTimeZoneBias(long biasMinutes) {
  const long quotient = TimeZoneQuotientFromBias(biasMinutes);
  zoneQuotient = quotient;
  char text[32];
  std::snprintf(text, sizeof text, "%ld", quotient);
  // The environment entry must be in place before _tzset, which reads TZ from it. A bias of -60
  // gives "TZ=GMT-1".
  std::string entry = std::string("TZ=GMT") + text;
  _putenv(entry.c_str());
  _tzset();
  return text;
}

long TimeZoneQuotient() { return zoneQuotient; }
void SetTimeZoneQuotient(long quotient) { zoneQuotient = quotient; }

long SystemTimeZoneBias() {
  TIME_ZONE_INFORMATION info{};
  GetTimeZoneInformation(&info);
  // Bias leaves out the daylight-saving offset, which the platform reports separately, so the
  // result does not shift in summer.
  return info.Bias;
}

SYSTEMTIME LocalNow() {
  {
    std::lock_guard<std::mutex> hold(pinLock);
    if (pinned) return pinnedTime;
  }
  SYSTEMTIME now;
  GetLocalTime(&now);
  return now;
}

void PinLocalNow(const SYSTEMTIME* when) {
  std::lock_guard<std::mutex> hold(pinLock);
  pinned = when != nullptr;
  if (when) pinnedTime = *when;
}

uint32_t SecondsFromLocal(const SYSTEMTIME& t) {
  const long long days = DaysFromCivil(t.wYear, t.wMonth, t.wDay);
  const long long local = days * 86400 + t.wHour * 3600LL + t.wMinute * 60LL + t.wSecond;
  return static_cast<uint32_t>(local + static_cast<long long>(TimeZoneQuotient()) * 3600);
}

SYSTEMTIME LocalFromSeconds(uint32_t seconds) {
  const long long local = static_cast<long long>(seconds) - static_cast<long long>(TimeZoneQuotient()) * 3600;
  long long days = local / 86400;
  long long rest = local % 86400;
  // Division truncates towards zero, so a time before 1970 needs a borrowed day: 0 seconds with
  // quotient 5 is -18000, which becomes day -1 and 68400, 19:00 on 1969-12-31.
  if (rest < 0) { rest += 86400; --days; }
  int y; unsigned m, d;
  CivilFromDays(days, y, m, d);
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(m);
  t.wDay = static_cast<WORD>(d);
  t.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  t.wHour = static_cast<WORD>(rest / 3600);
  t.wMinute = static_cast<WORD>(rest / 60 % 60);
  t.wSecond = static_cast<WORD>(rest % 60);
  return t;
}

uint32_t CurrentSeconds() { return SecondsFromLocal(LocalNow()); }

SYSTEMTIME ClockLocalTime() {
  std::lock_guard<std::mutex> hold(clockLock);
  return clockLocal;
}

void SetClockLocalTime(const SYSTEMTIME& when) {
  std::lock_guard<std::mutex> hold(clockLock);
  clockLocal = when;
}

uint32_t ClockTime() { return clockSeconds; }
void SetClockTime(uint32_t seconds) { clockSeconds = seconds; }

void WaitMilliseconds(DWORD milliseconds) {
  // Unnamed and never signalled, so the wait can end only by its timeout.
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!never) {
    Sleep(milliseconds);
    return;
  }
  WaitForSingleObject(never, milliseconds);
  CloseHandle(never);
}
