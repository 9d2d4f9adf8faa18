/*
 * Brings the platform's different answers about a file into one FileLook, so that looks taken by
 * name, by search or by handle can be compared with each other.
 */
#include "platform/file_look.h"

#include "platform/error_code.h"

namespace {

// A file found, from the fields every platform answer about it carries.
FileLook Found(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written) {
  FileLook look;
  look.code = ERROR_SUCCESS;
  look.attributes = attributes;
  look.size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  look.written = written;
  return look;
}

}  // namespace

FileLook LookAtFile(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    FileLook look;
    // Read at once, before another call can replace the thread's error code.
    look.code = FailureCode();
    return look;
  }
  return Found(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
}

std::optional<FileLook> LookThatTells(const std::string& path) {
  const FileLook look = LookAtFile(path);
  // A missing directory (ERROR_PATH_NOT_FOUND) gives none, unlike a missing file.
  if (!look.Found() && look.code != ERROR_FILE_NOT_FOUND) return std::nullopt;
  return look;
}

FileLook LookOf(const WIN32_FIND_DATAA& entry) {
  return Found(entry.dwFileAttributes, entry.nFileSizeHigh, entry.nFileSizeLow, entry.ftLastWriteTime);
}

FileLook LookOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return Found(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime);
}

FileLook LookOfAttributes(DWORD attributes) {
  // Size and time stay zero here, so such a look is no use to SameVersion.
  return attributes == INVALID_FILE_ATTRIBUTES ? FileLook{} : Found(attributes, 0, 0, FILETIME{});
}

bool SameVersion(const FileLook& a, const FileLook& b) {
  // Two missing files are not the same version; contents are not compared.
  return a.Found() && b.Found() && a.size == b.size && CompareFileTime(&a.written, &b.written) == 0;
}
