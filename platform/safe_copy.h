// A file copy that never destroys the previous good copy.
//
// The platform's copy opens the destination with truncation first; a copy
// cut short (disk full, share lost, process killed) would leave a broken file
// carrying the source's last-write time, which every later "newer" test would
// skip. So the copy goes to a temporary file on the destination's volume and
// then replaces the destination in one step. The temporary file sits in a
// small ".tvstage" directory beside the destination's directory (made once per
// run and removed at its end by ReleaseStagingDirectories), or beside the file as ".<name>.tvpart" where the directory has
// no parent. Both names begin with "." so no scan, listing or retention
// pattern ever picks them up; a left-over one is replaced by the next copy of
// the same file.
#pragma once

#include <windows.h>

// Copies source over destination keeping the source's last-write time.
// On failure returns false with the thread's last error set to the cause and
// leaves the destination as it was.
bool SafeCopyFile(const char* source, const char* destination);

// The same for a caller that has just read the destination's attributes
// (INVALID_FILE_ATTRIBUTES: it does not exist), which spares a look-up.
bool SafeCopyFileOver(const char* source, const char* destination, DWORD destinationAttributes);

// Removes the staging directories made since the last call (those still
// holding something stay). Every run that copies calls it at its end.
void ReleaseStagingDirectories();

// The temporary name SafeCopyFile uses for a destination (for tests).
bool SafeCopyTempName(const char* destination, char* out, unsigned outSize);
