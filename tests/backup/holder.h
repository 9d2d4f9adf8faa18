// Another process that holds a file open without sharing, as a program of
// the suite does with a table it works on. The holder is this very test
// executable started again with "--hold-file" (see main.cpp).
#pragma once

#include <windows.h>

#include <string>

struct FileHolder {
  explicit FileHolder(const std::string& path);
  ~FileHolder();  // lets the file go and waits for the holder to end
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  bool held = false;  // the other process has the file open
  PROCESS_INFORMATION process{};
  HANDLE release = nullptr;
};

// main() hands "--hold-file PATH READY RELEASE" calls here.
int RunFileHolder(int argc, char** argv);
