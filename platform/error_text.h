// The system's own words for an error code, for the boxes and log entries
// that tell the operator why something failed.
#pragma once

#include <windows.h>

#include <string>

// The system's message text for code as it gives it, with its own line end;
// "" when the system has none.
std::string SystemMessage(DWORD code);

// The same without its line end; when the system has none, "System error
// <code> (no message text)."
std::string SystemErrorText(DWORD code);
