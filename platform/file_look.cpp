#include "platform/file_look.h"

#include "platform/error_code.h"

namespace {

uint64_t SizeOf(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

}  // namespace

FileLook LookAtFile(const std::string& path) {
  FileLook look;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    look.code = FailureCode();
    return look;
  }
  look.code = ERROR_SUCCESS;
  look.attributes = data.dwFileAttributes;
  look.size = SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
  look.written = data.ftLastWriteTime;
  return look;
}

FileLook LookOf(const WIN32_FIND_DATAA& entry) {
  FileLook look;
  look.code = ERROR_SUCCESS;
  look.attributes = entry.dwFileAttributes;
  look.size = SizeOf(entry.nFileSizeHigh, entry.nFileSizeLow);
  look.written = entry.ftLastWriteTime;
  return look;
}

FileLook LookOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileLook look;
  look.code = ERROR_SUCCESS;
  look.attributes = info.dwFileAttributes;
  look.size = SizeOf(info.nFileSizeHigh, info.nFileSizeLow);
  look.written = info.ftLastWriteTime;
  return look;
}

FileLook LookOfAttributes(DWORD attributes) {
  FileLook look;
  if (attributes == INVALID_FILE_ATTRIBUTES) return look;
  look.code = ERROR_SUCCESS;
  look.attributes = attributes;
  return look;
}

bool SameVersion(const FileLook& a, const FileLook& b) {
  return a.Found() && b.Found() && a.size == b.size && CompareFileTime(&a.written, &b.written) == 0;
}
