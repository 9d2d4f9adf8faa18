// How the suite's live files are looked at: the suite's programs keep their
// tables open while they run, reading and writing them.
#pragma once

#include <string>

// Whether the file opens for reading beside programs that read and write it
// (read, write and delete sharing, so the look never refuses their opens). False for a path beyond the platform's limit.
bool OpensSharingReadWrite(const std::string& path);
