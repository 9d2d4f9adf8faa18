// The event log ("backup.log", "restore.log") and the error reports every
// file operation uses when something fails.
#pragma once

#include <windows.h>

#include <string>

#include "platform/error_code.h"

// The restore log is kRestoreLogFile, apart from the restore run's Log kind.
enum LogKind { kBackupLog = 0, kRestoreLogFile = 1 };

// Appends one entry stamped with ClockLocalTime. systemText and detail may be
// nullptr (absent). Never reports anything; an entry that cannot be written
// (after a short bounded retry while another writer holds the file) is lost.
void AppendLog(const char* text, const char* systemText, const char* detail, LogKind kind);

// "TAVRO Start - <description> (<code>)", the caption of a failed operation.
std::string FormatErrorCaption(const char* description, DWORD code);

// Writes the system's text for code into "backup.log" and shows it in a
// topmost warning box titled caption. detail must not be nullptr (it may be
// empty).
void ReportSystemError(DWORD code, const std::string& caption, const char* detail);
