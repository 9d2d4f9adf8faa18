// Starting the suite's programs through the shell's "open" verb.
#pragma once

#include <string>

// Opens a file of the ProgramDir by its full path (never found through the
// search path). Returns the shell's result: above 32 is success.
long long ShellOpenInProgramDir(const char* fileName, const char* parameters, int showCommand);

// Joins a directory and a name with one backslash; empty result when the
// joined path would exceed the platform's 259 characters.
std::string JoinPath(const std::string& dir, const std::string& name);

constexpr size_t kMaxPath = 259;
