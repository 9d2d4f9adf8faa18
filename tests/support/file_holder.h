// Another process holding a file open without sharing, as a suite program
// does with a table it works on: the build's tools/tvhold.exe, for every
// test area.
#pragma once

#include <windows.h>

#include <string>

// A program of the build's tools/ directory (Windows path).
std::string TestToolPath(const char* file);

// tvhold.exe's arguments for holding path up to seconds, reporting to marker.
std::string HoldArguments(const std::string& path, unsigned seconds, const std::string& marker);
// Waits until tvhold.exe (process) reports through marker that it holds its
// file; false when it reports a failure or ends first. The marker goes.
bool AwaitHold(const std::string& marker, HANDLE process);

// Holds path from construction until the object goes (or seconds pass).
struct FileHolder {
  explicit FileHolder(const std::string& path, unsigned seconds = 600);
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  // Lets the file go now and waits for the holder to end.
  void Release();
  bool held = false;  // the other process has the file open
  PROCESS_INFORMATION process{};
};
