// Paths as the platform takes them: at most 259 characters. Paths are
// joined whole and tested with FitsPath before use, so a composed path is
// never cut to one that names some other file.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t kMaxPath = 259;

// dir and name joined with one backslash (none added when dir ends with
// one), whole even beyond the platform's limit: a path too long is refused
// where it is used (FitsPath below), and its report names all of it.
std::string JoinPath(const std::string& dir, const std::string& name);

// The last name of a path (what follows its last backslash; the whole path
// when it has none).
std::string NameOf(const std::string& path);

// A name or path in one letter case, as the platform compares names.
std::string FoldCase(std::string path);

// A path the platform takes: not longer than 259 characters.
inline bool FitsPath(const std::string& path) { return path.size() <= kMaxPath; }
