// Writing into an ini file the suite's own programs save while we run.
//
// A program that saves the ini in place (truncate, then write) lets a read
// see the file half-written, keys missing; a profile write into that view
// keeps only what it saw, and every other key is gone. So a write of ours
// goes only into a file that looks a moment apart found the same.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/file_look.h"

// How long the file must stand unchanged before a write of ours goes into
// it: far longer than a save of a small ini takes, even by a program the
// system holds up in the middle of its save.
inline constexpr unsigned long kIniSteadyMs = 250;

// The ini as one look found it is LookThatTells(ini) (platform/file_look.h).
// Both looked at, and the file the same: there with the same size and time,
// or missing both times.
bool SameIniLook(const std::optional<FileLook>& a, const std::optional<FileLook>& b);

// A profile write that reaches the disk: the platform's profile write
// rewrites the whole file (truncation first), and a power cut before the
// system wrote it back would leave an empty ini, every setting gone. So the
// file is flushed right after. True when the write was made.
bool WriteIniString(const std::string& ini, const char* section, const char* key, const char* value);

// Writes [section] key=value into ini once two looks a moment apart find
// the file unchanged; gives up (false) when it never stands still within a
// few tries. For a worker thread: it waits. known is the file as the caller
// last saw it (for a run: when it loaded its settings, or after its last
// write); when the file still looks so, that look was the first of the two
// and the write is made at once. known is the file after the write.
bool WriteIniWhenSteady(const std::string& ini, std::optional<FileLook>& known, const char* section, const char* key,
                        const char* value);
