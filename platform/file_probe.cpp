#include "platform/file_probe.h"

#include <windows.h>

#include "platform/paths.h"

bool OpensSharingReadWrite(const std::string& path) {
  if (!FitsPath(path)) return false;
  // Sharing everything: while this look stands, the program that writes the
  // table must never be refused an open of its own, even a delete or rename.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}
