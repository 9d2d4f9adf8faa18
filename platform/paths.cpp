/*
 * Joins, folds and splits path strings without touching the disk or testing their length.
 */
#include "platform/paths.h"

#include <windows.h>

std::string JoinPath(const std::string& dir, const std::string& name) {
  std::string path = dir;
  // An empty dir also gets the backslash: "" and "a" give "\a".
  if (path.empty() || path.back() != '\\') path += '\\';
  path += name;
  return path;
}

std::string FoldCase(std::string path) {
  if (!path.empty()) CharLowerBuffA(path.data(), static_cast<DWORD>(path.size()));
  return path;
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
