// The archive and the server copy-back driven in the real tvstart.exe from
// this process: the operator's clicks, the dialogs found by their captions,
// and the times the program shows, worked out here from the calendar.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/support/test_support.h"

inline constexpr char kArchiveCaption[] = "TAVRO Start - Archive - Backup";
inline constexpr char kServerCaption[] = "TAVRO Start - Copy back Client database to Server";

// An operator's click on an enabled button or check box of another
// process's dialog; false when the control is missing or disabled (an
// operator cannot click it). Sent: returns once the dialog has handled it.
bool Click(HWND dialog, int id);
// The same click posted, for commands that open boxes of their own and so
// do not return until those are answered.
bool PostClick(HWND dialog, int id);
// The drop-down list's current entry (-1: none).
int ComboSelection(HWND dialog, int id);
int ListSelection(HWND dialog, int id);
// Chooses entry index of a drop-down list and sends its parent the
// notification code as the control would.
bool ChooseEntry(HWND dialog, int id, int index, int code);
// Sends the dialog a command as its keyboard would (IDOK, IDCANCEL).
bool SendCommand(HWND dialog, int id);

// The seconds value the program makes from a local time under the time-zone
// quotient it stored as "Time.Zone", and the "%04d.%02d.%02d - %02d:%02d:%02d"
// text it shows for one.
uint32_t StemOf(int year, int month, int day, int hour, int minute, int second, long quotient);
std::string TimeTextOf(int64_t stem, long quotient);
std::string StemText(uint32_t stem);

// Entries of a log file that contain text (each entry begins with its
// stamped line).
std::vector<std::string> LogEntries(const std::string& logPath, const std::string& text);

// A snapshot of a daily or log database: STEM.db and STEM.mb below dir.
void WriteDatabaseSnapshot(const std::string& dir, const std::string& stem);
