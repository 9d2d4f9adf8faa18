// Error codes as values: a failing call's code is read once, right after the
// call, and handed on to whatever makes the caption and the report.
#pragma once

#include <windows.h>

// The code of the failure the calling thread has just met; a failure never
// reads as success.
inline DWORD FailureCode() {
  const DWORD code = GetLastError();
  return code != ERROR_SUCCESS ? code : ERROR_GEN_FAILURE;
}
