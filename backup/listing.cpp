#include "backup/listing.h"

#include "platform/error_code.h"
#include "platform/paths.h"

bool ListDirectory(const std::string& dir, DirectoryListing& listing, DWORD* code) {
  listing.clear();
  const std::string pattern = JoinPath(dir, "*");
  if (!FitsPath(pattern)) {
    *code = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    *code = FailureCode();
    // A drive's root without entries has no "." to find: nothing is there.
    if (*code == ERROR_FILE_NOT_FOUND) return true;
    // A file where the directory belongs answers in several ways (267, 123,
    // 3); name it as what it is.
    const DWORD attributes = GetFileAttributesA(dir.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) *code = ERROR_DIRECTORY;
    return false;
  }
  do {
    listing[FoldCase(entry.cFileName)] = LookOf(entry);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return true;
}

// None when dir cannot be listed: the copies into it then fail and are
// reported as they meet it.
DirectoryListing ListDirectory(const std::string& dir) {
  DirectoryListing listing;
  DWORD code = ERROR_SUCCESS;
  ListDirectory(dir, listing, &code);
  return listing;
}

const FileLook* FindListed(const DirectoryListing& listing, const char* name) {
  const auto found = listing.find(FoldCase(name));
  return found == listing.end() ? nullptr : &found->second;
}
