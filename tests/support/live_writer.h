// Another process writing a live table while the test copies it: the build's
// tools/tvwriter.exe rewriting a page-stamped file in place (see
// tests/support/page_stamp.h), for every test area.
#pragma once

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>

// How the writer's pages reach the file (tvwriter's /write switch).
enum class WriteMode {
  kHandle,   // WriteFile; the last-write time moves with every write
  kClose,    // WriteFile with the time held until the pass ends, as Windows
             // sets it when the handle that wrote is closed
  kMapping,  // through a view of a file mapping, never flushed
};
const char* WriteModeName(WriteMode mode);  // "handle", "close", "mapping"

struct WriterSetup {
  const char* pace = "bursts";  // or "nonstop"
  WriteMode write = WriteMode::kHandle;
  // A pair: the table's memo file (or index), written whole before the table
  // in every pass; "" for a table alone.
  std::string memo;
  uint32_t memoPages = 0;  // 0: as many as the table
  std::string switches;    // further switches, such as "/quiet=3000 /page=1"
};

struct LiveWriter {
  // Starts tvwriter.exe on path (pages, mode "bursts" or "nonstop", further
  // switches such as "/quiet=3000 /page=1"). Its record and stop files go
  // into controlDir, which no backup reads.
  LiveWriter(const std::string& path, uint32_t pages, const char* mode, const std::string& switches,
             const std::string& controlDir);
  LiveWriter(const std::string& path, uint32_t pages, const WriterSetup& setup, const std::string& controlDir);
  ~LiveWriter();  // stops it as Stop() does, or ends it
  LiveWriter(const LiveWriter&) = delete;
  LiveWriter& operator=(const LiveWriter&) = delete;

  bool Running() const;
  // The generations that stood whole in the file (in both files of a pair)
  // so far, from the record.
  std::set<uint32_t> Recorded() const;
  uint32_t LastRecorded() const;  // 0 while none
  // Waits until count passes more than at this call have been completed
  // (for a writer just started: since the generation it found); false when
  // the writer ended first or the bound passed.
  bool AwaitPasses(unsigned count);
  // Waits until the record holds generation; false when the writer recorded
  // a later one without it, ended, or the bound passed.
  bool AwaitRecorded(uint32_t generation);
  // Waits until a pass is under way: the first page of the file a pass
  // begins with (a pair's memo file) carries a generation beyond the last
  // one recorded.
  bool AwaitPassUnderWay();
  // Asks for a stop after the pass in progress and waits for the end; true
  // when the writer ended with exit code 0 (the file then holds LastRecorded()
  // whole).
  bool Stop();

  std::string path;
  std::string memo;  // "" for a table alone
  std::string record;
  std::string stopFile;
  PROCESS_INFORMATION process{};
};
