#include "platform/safe_copy.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/shell.h"

bool SafeCopyTempName(const char* destination, char* out, unsigned outSize) {
  const char* slash = std::strrchr(destination, '\\');
  const std::string dir = slash ? std::string(destination, slash - destination + 1) : std::string();
  const std::string name = slash ? slash + 1 : destination;
  std::string temp = dir + "." + name + ".tvpart";
  if (temp.size() > kMaxPath) {
    // Long names get a short hashed one, still unique per destination file.
    unsigned long hash = 5381;
    for (unsigned char c : name) hash = hash * 33 + c;
    char shortName[32];
    std::snprintf(shortName, sizeof shortName, ".tv%08lx.tvpart", hash & 0xffffffffUL);
    temp = dir + shortName;
  }
  if (temp.size() > kMaxPath || temp.size() + 1 > outSize) return false;
  std::memcpy(out, temp.c_str(), temp.size() + 1);
  return true;
}

bool SafeCopyFile(const char* source, const char* destination) {
  if (std::strlen(destination) > kMaxPath || std::strlen(source) > kMaxPath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  // The platform's copy refuses to overwrite a read-only file, and so do we:
  // the final move would replace it on some systems, silently undoing the
  // protection the attribute gives that copy.
  const DWORD existing = GetFileAttributesA(destination);
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  char temp[MAX_PATH + 1];
  if (!SafeCopyTempName(destination, temp, sizeof temp)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  BOOL copied = CopyFileA(source, temp, FALSE);
  if (!copied && GetLastError() == ERROR_ACCESS_DENIED) {
    // A left-over from an interrupted copy may be read-only (attributes
    // travel with the copy): clear it and try once more. Only then, since
    // each look-up of a name that does not exist costs a directory read.
    SetFileAttributesA(temp, FILE_ATTRIBUTE_NORMAL);
    copied = CopyFileA(source, temp, FALSE);
  }
  if (copied && MoveFileExA(temp, destination, MOVEFILE_REPLACE_EXISTING)) return true;
  const DWORD cause = GetLastError();
  SetFileAttributesA(temp, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(temp);
  SetLastError(cause);
  return false;
}
