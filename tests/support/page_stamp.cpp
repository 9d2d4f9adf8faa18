/*
 * Builds page-stamped files and judges copies of them. StampPage writes one page, and StampedFile
 * and WriteStampedFile make whole files from it. ReadStamps runs PageFault over the pages and sums
 * them up as whole, torn or damaged, and JudgePair weighs two such results against the recorded
 * generations. StampPage and PageFault share the header offsets, and FirstPageGeneration in
 * live_writer.cpp reads the generation by them too, so a change of layout must reach all three.
 */
#include "tests/support/page_stamp.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr char kMagic[8] = {'T', 'V', 'P', 'A', 'G', 'E', '0', '1'};
// The header takes bytes 0 to 23: magic at 0, generation at 8, index at 12, count at 16, hash at
// 20. The body fills the other 4072 bytes.
constexpr size_t kBodyStart = 24;

uint32_t Fnv1a(const unsigned char* data, size_t size) {
  uint32_t hash = 2166136261u;
  // The exclusive-or comes before the multiplication, as FNV-1a demands; the unsigned product
  // wraps at 32 bits by design.
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

void PutU32(unsigned char* at, uint32_t value) {
  // Low byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01. GetU32
  // reverses this.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetU32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

// The fault of page index, "" when it is valid; its generation and count
// are handed back either way.
std::string PageFault(const unsigned char* page, uint32_t index, uint32_t* generation, uint32_t* count) {
  *generation = GetU32(page + 8);
  *count = GetU32(page + 16);
  if (std::memcmp(page, kMagic, sizeof kMagic) != 0) return "no magic";
  // A valid page at the wrong place is a fault too, such as page 3's bytes standing where page 5
  // belongs.
  if (GetU32(page + 12) != index) return "index " + std::to_string(GetU32(page + 12));
  // The hash covers the body only. The index is checked above, the count by ReadStamps.
  if (GetU32(page + 20) != Fnv1a(page + kBodyStart, kStampPageSize - kBodyStart)) return "hash";
  return std::string();
}

}  // namespace

void StampPage(uint32_t generation, uint32_t index, uint32_t count, unsigned char* page) {
  std::memcpy(page, kMagic, sizeof kMagic);
  PutU32(page + 8, generation);
  PutU32(page + 12, index);
  PutU32(page + 16, count);
  // For generation 2, index 1 and offset 24 the sum is 262 + 7 + 24 = 293, stored as 37. The next
  // generation shifts each body byte by 131 modulo 256, so two successive passes differ throughout
  // the body.
  for (size_t i = kBodyStart; i < kStampPageSize; ++i)
    page[i] = static_cast<unsigned char>((generation * 131u + index * 7u + i) & 0xFFu);
  // The hash comes last because it reads the body just filled in.
  PutU32(page + 20, Fnv1a(page + kBodyStart, kStampPageSize - kBodyStart));
}

std::string StampedFile(uint32_t generation, uint32_t pages) {
  std::string bytes(static_cast<size_t>(pages) * kStampPageSize, '\0');
  for (uint32_t k = 0; k < pages; ++k)
    StampPage(generation, k, pages, reinterpret_cast<unsigned char*>(&bytes[k * kStampPageSize]));
  return bytes;
}

bool WriteStampedFile(const std::string& path, uint32_t generation, uint32_t pages) {
  const std::string bytes = StampedFile(generation, pages);
  // Share mode 0 keeps other opens out until the file is complete, and the call fails if the file
  // is already open elsewhere for reading or writing.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

PageStamps ReadStamps(const std::string& bytes) {
  PageStamps stamps;
  // An empty file needs its own test: its remainder is 0, and with no pages to look at it would
  // end up as torn.
  if (bytes.empty() || bytes.size() % kStampPageSize != 0) {
    stamps.detail = "size " + std::to_string(bytes.size()) + " is no whole number of pages";
    return stamps;
  }
  const uint32_t pages = static_cast<uint32_t>(bytes.size() / kStampPageSize);
  std::string fault;
  for (uint32_t k = 0; k < pages; ++k) {
    const auto* page = reinterpret_cast<const unsigned char*>(bytes.data() + k * kStampPageSize);
    uint32_t generation = 0, count = 0;
    std::string why = PageFault(page, k, &generation, &count);
    // This catches a file cut at a page boundary: six pages left of eight are each valid, yet
    // still give the count 8.
    if (why.empty() && count != pages) why = "count " + std::to_string(count) + " in a file of " + std::to_string(pages);
    if (!why.empty()) {
      // Only the first fault is kept, but the loop goes on so that generations holds those of the
      // remaining valid pages.
      if (fault.empty()) fault = "page " + std::to_string(k) + ": " + why;
      continue;
    }
    stamps.pages = count;
    stamps.generations.insert(generation);
  }
  if (!fault.empty()) {
    // The kind keeps its initial kDamaged, so one bad page outweighs whatever the valid ones say.
    stamps.detail = fault;
    return stamps;
  }
  // Pages of generations 6 and 7 make the file torn, pages of 7 alone make it whole.
  stamps.kind = stamps.generations.size() == 1 ? StampKind::kWhole : StampKind::kTorn;
  return stamps;
}

PageStamps ReadStampedFile(const std::string& path) {
  std::string bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    PageStamps none;
    none.detail = "cannot be read (" + std::to_string(GetLastError()) + ")";
    return none;
  }
  char chunk[65536];
  // A read error ends the loop as the end of the file does. Bytes missing from a stamped file then
  // show up in ReadStamps as a wrong size or count.
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return ReadStamps(bytes);
}

bool LooksStamped(const std::string& bytes) {
  return bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
}

std::string DescribeStamps(const PageStamps& stamps) {
  if (stamps.kind == StampKind::kDamaged) return "damaged: " + stamps.detail;
  std::string text = stamps.kind == StampKind::kWhole ? "whole" : "torn";
  // The first generation follows a blank and later ones a comma, which gives "torn 6,7".
  char separator = ' ';
  for (uint32_t g : stamps.generations) {
    text += separator;
    text += std::to_string(g);
    separator = ',';
  }
  return text;
}

PairStamps JudgePair(const PageStamps& table, const PageStamps& memo, const std::set<uint32_t>& recorded) {
  PairStamps pair{PairKind::kBroken, table, memo};
  // Generations are compared only between whole files; otherwise the pair keeps kBroken from its
  // initialisation.
  if (table.kind != StampKind::kWhole || memo.kind != StampKind::kWhole) return pair;
  // Table 6 with memo 7 is mixed even if both were recorded. Both at 7 with only 5 and 6 recorded
  // is unrecorded.
  if (table.Generation() != memo.Generation()) pair.kind = PairKind::kMixed;
  else if (recorded.count(table.Generation()) == 0) pair.kind = PairKind::kUnrecorded;
  else pair.kind = PairKind::kOneVersion;
  return pair;
}

PairStamps ReadStampedPair(const std::string& table, const std::string& memo, const std::set<uint32_t>& recorded) {
  return JudgePair(ReadStampedFile(table), ReadStampedFile(memo), recorded);
}

std::string DescribePair(const PairStamps& pair) {
  switch (pair.kind) {
    case PairKind::kOneVersion: return "one version " + std::to_string(pair.table.Generation());
    case PairKind::kUnrecorded:
      return "generation " + std::to_string(pair.table.Generation()) + ", which the writer never completed";
    // Both remaining kinds leave the switch for the shared text below, which describes each file.
    case PairKind::kMixed: break;
    case PairKind::kBroken: break;
  }
  return std::string(pair.kind == PairKind::kMixed ? "mixed" : "broken") + ": table " + DescribeStamps(pair.table) +
         ", memo " + DescribeStamps(pair.memo);
}
