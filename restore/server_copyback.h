// The server copy-back of a client station: today's event and log databases
// and the account files copied from the client's own tree to the server's
// WorkDir. The dialog that asks for it lives with the application.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "core/settings.h"
#include "platform/safe_copy.h"

// One copy-back: the settings it runs on, the day that names its files and
// where its copies staged on the server.
struct CopyBackRun {
  std::shared_ptr<const Settings> settings;
  std::string clientRoot;
  SYSTEMTIME day{};
  StagingArea staging;
};

// A record for a copy-back starting now: the published settings, today,
// the client's root.
CopyBackRun BeginCopyBack();
// Sweeps where the copy-back staged.
void EndCopyBack(CopyBackRun& run);

// ProgramDir less its last nine characters ("\programs"); "" when it has
// nine or fewer.
std::string ClientRoot();

// Each copies its files and returns true when all of them were copied,
// false at its first failure (reported by the copy).
bool CopyBackDailyToServer(CopyBackRun& run);
bool CopyBackLogToServer(CopyBackRun& run);
bool CopyBackInfoToServer(CopyBackRun& run);

// The server's [System5] "VudurOdAActive" from ServerIniPath: 0 only when
// it says exactly "0", 1 for any other value (an empty or cut one too), and
// fallback when the file or the key cannot be read (and without a WorkDir).
int ReadServerMainActive(const Settings& settings, int fallback);
