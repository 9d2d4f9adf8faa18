// The page-stamped file: how a live table is simulated and how a copy of it
// is judged. A file of N pages of 4096 bytes; page k carries the magic
// "TVPAGE01", the generation (the writer's pass), k, N and an FNV-1a hash of
// its body, and a body that follows from generation, k and the offset. A
// writer rewrites the pages in order, each pass one generation higher, so a
// copy taken during a pass holds pages of two generations.
//
// tools/tvwriter.exe writes the format with this very code; the checkers
// read it with it. Only Win32 and the standard library: the tool links it.
//
// A table and its memo file (or its index) are judged together: a restore
// puts them back as one version, so a pair is good only when both files are
// whole, of one generation, and of one the writer completed in both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

constexpr size_t kStampPageSize = 4096;

// Page index of a file of count pages, stamped with generation, into page
// (kStampPageSize bytes).
void StampPage(uint32_t generation, uint32_t index, uint32_t count, unsigned char* page);
// A whole file at one generation.
std::string StampedFile(uint32_t generation, uint32_t pages);
// Writes path whole at generation (creating or replacing it); false on failure.
bool WriteStampedFile(const std::string& path, uint32_t generation, uint32_t pages);

// What a file's pages say.
enum class StampKind {
  kWhole,    // every page valid, one generation: a version written whole
  kTorn,     // every page valid, two or more generations
  kDamaged,  // a page invalid (zeros, garbage, cut short) or a size that is no page count
};
struct PageStamps {
  StampKind kind = StampKind::kDamaged;
  uint32_t pages = 0;               // the page count the pages give (0: none valid)
  std::set<uint32_t> generations;   // of the valid pages
  std::string detail;               // for a damaged file: the first fault
  // The version a whole file holds; the highest seen otherwise (0: none).
  uint32_t Generation() const { return generations.empty() ? 0 : *generations.rbegin(); }
};
PageStamps ReadStamps(const std::string& bytes);
// A file's bytes read with read and write sharing, as a live table is read.
PageStamps ReadStampedFile(const std::string& path);
// True when the bytes begin like a page-stamped file (its magic).
bool LooksStamped(const std::string& bytes);
// "whole 7", "torn 6,7", "damaged: page 3 ..." for a failure message.
std::string DescribeStamps(const PageStamps& stamps);

// What a table and its memo file (or index) say together.
enum class PairKind {
  kOneVersion,  // both whole, one generation, one the writer completed in both
  kMixed,       // both whole, of two generations: a table with another moment's memo
  kUnrecorded,  // both whole, one generation the writer never completed in both
  kBroken,      // a file missing, torn or damaged
};
struct PairStamps {
  PairKind kind = PairKind::kBroken;
  PageStamps table;
  PageStamps memo;
};
// recorded: the generations the writer completed in both files.
PairStamps JudgePair(const PageStamps& table, const PageStamps& memo, const std::set<uint32_t>& recorded);
PairStamps ReadStampedPair(const std::string& table, const std::string& memo, const std::set<uint32_t>& recorded);
// "one version 7", "mixed: table whole 6, memo whole 7", "broken: table torn
// 6,7, memo whole 7" for a failure message.
std::string DescribePair(const PairStamps& pair);
