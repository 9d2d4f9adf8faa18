// The names the backup engine gives its snapshots and dated copies, and how
// the catalogue, the pruning and the restores read them back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The decimal seconds value that names every snapshot of a run ("%lu").
std::string SnapshotStem(uint32_t runTime);

// The stem of a directory entry's name: the characters before the first "."
// or the end of the name, when one of them occurs within its first 20
// characters. False when the name has none (it is never taken for a
// snapshot).
bool StemOf(const char* name, std::string& stem);

// The value of a stem's leading decimal digits (0 when there are none); a
// digit run beyond the 32-bit range counts as 4294967295.
uint32_t SnapshotStemValue(const char* stem);

// "%04d%02d%02d": the day's event database, the dated Info directory, the
// day of an error directory.
std::string DayStem(const SYSTEMTIME& date);
// "%04d%02d": the month's log database.
std::string MonthStem(const SYSTEMTIME& date);
