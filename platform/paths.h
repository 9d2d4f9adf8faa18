// Paths as the platform takes them: at most 259 characters, joined by one
// helper that refuses a longer result, so a composed path is never cut to
// one that names some other file.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t kMaxPath = 259;

// dir and name joined with one backslash (none added when dir ends with
// one) into out, whole even when it is too long, so a report can name it.
// False when the result exceeds the platform's 259 characters.
bool JoinPath(const std::string& dir, const std::string& name, std::string& out);

// The joined path, or "" when it would exceed the platform's 259 characters.
std::string JoinPath(const std::string& dir, const std::string& name);

// The joined path whole, even beyond the limit: for a caller whose use of the
// path (an open, a copy, a creation) then fails and reports it with all its
// characters.
std::string JoinWhole(const std::string& dir, const std::string& name);

// The last name of a path (what follows its last backslash; the whole path
// when it has none).
std::string NameOf(const std::string& path);

// A path the platform takes: not longer than 259 characters.
inline bool FitsPath(const std::string& path) { return path.size() <= kMaxPath; }
