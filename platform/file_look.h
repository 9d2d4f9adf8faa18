// What one look at a file finds: whether it is there, its attributes, its
// size and its last-write time. The one record of a file's state for the
// copies and their proofs, the listings of a scan, the restore record's
// checks and the ini's guard.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

struct FileLook {
  DWORD code = ERROR_FILE_NOT_FOUND;           // ERROR_SUCCESS: found; otherwise why not
  DWORD attributes = INVALID_FILE_ATTRIBUTES;  // INVALID_FILE_ATTRIBUTES unless found
  uint64_t size = 0;
  FILETIME written{};

  bool Found() const { return code == ERROR_SUCCESS; }
  // Found, and a file rather than a directory.
  bool IsFile() const { return Found() && !(attributes & FILE_ATTRIBUTE_DIRECTORY); }
};

// One look by name (the platform's attribute query).
FileLook LookAtFile(const std::string& path);
// The same where the answer must tell the file's state: found, or not there
// (ERROR_FILE_NOT_FOUND, a state like any other: a copy or a write creates
// it); none when it could not be looked at for another cause.
std::optional<FileLook> LookThatTells(const std::string& path);
// The entry a directory search returned.
FileLook LookOf(const WIN32_FIND_DATAA& entry);
// A file through its open handle.
FileLook LookOf(const BY_HANDLE_FILE_INFORMATION& info);
// What attributes alone say (INVALID_FILE_ATTRIBUTES: not there).
FileLook LookOfAttributes(DWORD attributes);

// Both found, with the same size and last-write time.
bool SameVersion(const FileLook& a, const FileLook& b);
