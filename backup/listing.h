// One read of a directory that answers many questions about its entries.
#pragma once

#include <windows.h>

#include <string>
#include <unordered_map>

#include "platform/file_look.h"

// A destination directory as one listing found it: each name, lower-cased,
// with what its entry says of it.
using DirectoryListing = std::unordered_map<std::string, FileLook>;

// Every entry of dir, read with one search, by lower-cased name; false with
// the cause when dir cannot be listed (ERROR_DIRECTORY: a file stands there).
bool ListDirectory(const std::string& dir, DirectoryListing& listing, DWORD* code);
// The same without the cause: an empty listing when dir cannot be listed.
DirectoryListing ListDirectory(const std::string& dir);
// The listing's entry for name in any letter case; null when it holds none.
const FileLook* FindListed(const DirectoryListing& listing, const char* name);
