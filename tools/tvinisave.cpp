// tvinisave.exe PATH CYCLES STEP_MS PAUSE_MS RESULT [STALL_MS]: a test tool that saves an
// ini file in place the way some programs of a suite do, over and over: it
// truncates the file and writes its first half, then, STEP_MS later, appends
// the second half. Between the two steps the file stands half-written. After
// each save and a pause of PAUSE_MS it reads the file back and checks that
// every line it wrote is still there; a save whose lines are not all there
// counts as damaged. A save whose file stood half-written for STALL_MS or
// longer (the tool held up by a loaded machine) counts as stalled: no writer
// that waits for the file to stand still that long can tell it from a whole
// file. RESULT receives "cycles=N damaged=M stalled=S damagedStalled=D" (D
// of the M damaged saves were stalled ones), and the first damaged content
// read back, when there is one.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadAll(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

bool WritePiece(const char* path, const std::string& piece, bool truncate) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            truncate ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  SetFilePointer(file, 0, nullptr, FILE_END);
  DWORD written = 0;
  const BOOL ok = WriteFile(file, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == piece.size();
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool HoldsEveryLine(const std::string& text, const std::vector<std::string>& wanted) {
  const std::vector<std::string> have = LinesOf(text);
  for (const std::string& line : wanted) {
    bool found = false;
    for (const std::string& h : have) found = found || h == line;
    if (!found) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: tvinisave PATH CYCLES STEP_MS PAUSE_MS RESULT [STALL_MS]\n");
    return 2;
  }
  const char* path = argv[1];
  const long cycles = std::strtol(argv[2], nullptr, 10);
  const DWORD stepMs = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
  const DWORD pauseMs = static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10));
  const ULONGLONG stallMs = argc > 6 ? std::strtoull(argv[6], nullptr, 10) : 250;
  const std::string whole = ReadAll(path);
  const std::vector<std::string> wanted = LinesOf(whole);
  if (wanted.empty()) {
    std::fprintf(stderr, "tvinisave: %s is empty\n", path);
    return 1;
  }
  const std::string first = whole.substr(0, whole.size() / 2);
  const std::string second = whole.substr(whole.size() / 2);

  long done = 0, damaged = 0, stalled = 0, damagedStalled = 0;
  std::string firstDamage;
  for (; done < cycles; ++done) {
    if (!WritePiece(path, first, true)) Sleep(1);  // another writer has it this moment
    const ULONGLONG half = GetTickCount64();
    Sleep(stepMs);
    WritePiece(path, second, false);
    const bool stall = GetTickCount64() - half >= stallMs;
    if (stall) ++stalled;
    Sleep(pauseMs);
    const std::string back = ReadAll(path);
    if (!HoldsEveryLine(back, wanted)) {
      ++damaged;
      if (stall) ++damagedStalled;
      if (firstDamage.empty()) firstDamage = back.empty() ? "<empty>" : back;
    }
  }
  // The file as it was, whatever the last save met.
  WritePiece(path, whole, true);

  std::FILE* result = std::fopen(argv[5], "wb");
  if (!result) return 1;
  std::fprintf(result, "cycles=%ld damaged=%ld stalled=%ld damagedStalled=%ld\n%s", done, damaged, stalled,
               damagedStalled, firstDamage.c_str());
  std::fclose(result);
  return 0;
}
