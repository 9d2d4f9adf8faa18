// The system's own words for an error code, for the boxes that tell the
// operator why something failed.
#pragma once

#include <windows.h>

#include <string>

// FormatMessage's text for the code without its line end; when the system
// has none, "System error <code> (no message text)."
std::string SystemErrorText(DWORD code);
