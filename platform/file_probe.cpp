#include "platform/file_probe.h"

#include <windows.h>

#include "platform/paths.h"

bool OpensSharingReadWrite(const std::string& path) {
  if (!FitsPath(path)) return false;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}
