// Local time, the program's fixed time zone and the seconds value.
//
// The seconds value (snapshot stems, "LastBackupTime", the time broadcast) is
// the local date and time counted from 1970-01-01 00:00 plus the time-zone
// quotient times 3600, so converting it back gives the local date and time it
// was made from. It is computed here explicitly rather than through the CRT's
// time(), which follows TZ only as far as the CRT honours it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Whole hours of the system bias (UTC minus local, minutes), truncated towards
// zero: -60 gives -1, 300 gives 5, -330 gives -5.
long TimeZoneQuotientFromBias(long biasMinutes);

// Sets the process time zone from a bias: stores the quotient used by the
// conversions below, puts "TZ=GMT%ld" into the environment and re-initialises
// the CRT's zone data. Returns the quotient text written as "Time.Zone".
std::string ApplyTimeZoneBias(long biasMinutes);
long TimeZoneQuotient();

// The system's bias in minutes (GetTimeZoneInformation's Bias).
long SystemTimeZoneBias();

// The local date and time (the pinned one while a test pins it).
SYSTEMTIME LocalNow();

uint32_t SecondsFromLocal(const SYSTEMTIME& local);
SYSTEMTIME LocalFromSeconds(uint32_t seconds);
uint32_t CurrentSeconds();  // SecondsFromLocal(LocalNow())

// A file time as one count of 100 ns ticks since 1601 (UTC), and back.
inline uint64_t TicksOf(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}
inline FILETIME FileTimeOf(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xffffffffULL), static_cast<DWORD>(ticks >> 32)};
}
// 1970-01-01 00:00 UTC in those ticks, and the ticks of a second.
inline constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;
inline constexpr uint64_t kTicksPerSecond = 10000000ULL;

// Shared with the panel's tick: the local time it read last (log stamps) and
// the seconds value of the last clock read.
SYSTEMTIME ClockLocalTime();
void SetClockLocalTime(const SYSTEMTIME& when);
uint32_t ClockTime();
void SetClockTime(uint32_t seconds);

// Blocks the calling thread without dispatching messages (a timed wait on an
// event nobody signals).
void WaitMilliseconds(DWORD milliseconds);

// ---- Test seams ----------------------------------------------------------
void SetTimeZoneQuotient(long quotient);
// Pins the local date and time LocalNow returns; nullptr releases the pin.
void PinLocalNow(const SYSTEMTIME* when);
