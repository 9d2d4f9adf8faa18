// Another process writing a live table while the test copies it: the build's
// tools/tvwriter.exe rewriting a page-stamped file in place (see
// tests/support/page_stamp.h), for every test area.
#pragma once

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>

struct LiveWriter {
  // Starts tvwriter.exe on path (pages, mode "bursts" or "nonstop", further
  // switches such as "/quiet=3000 /page=1"). Its record and stop files go
  // into controlDir, which no backup reads.
  LiveWriter(const std::string& path, uint32_t pages, const char* mode, const std::string& switches,
             const std::string& controlDir);
  ~LiveWriter();  // stops it as Stop() does, or ends it
  LiveWriter(const LiveWriter&) = delete;
  LiveWriter& operator=(const LiveWriter&) = delete;

  bool Running() const;
  // The generations that stood whole in the file so far, from the record.
  std::set<uint32_t> Recorded() const;
  uint32_t LastRecorded() const;  // 0 while none
  // Waits until count passes more than at this call have been completed
  // (for a writer just started: since the generation it found); false when
  // the writer ended first or the bound passed.
  bool AwaitPasses(unsigned count);
  // Waits until a pass is under way: the file's first page carries a
  // generation beyond the last one recorded.
  bool AwaitPassUnderWay();
  // Asks for a stop after the pass in progress and waits for the end; true
  // when the writer ended with exit code 0 (the file then holds LastRecorded()
  // whole).
  bool Stop();

  std::string path;
  std::string record;
  std::string stopFile;
  PROCESS_INFORMATION process{};
};
