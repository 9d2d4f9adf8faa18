/*
 * Runs tvwriter.exe on a file and follows it through a record file with one generation number per
 * line. The constructor clears old control files, builds the command line and starts the process;
 * the Await methods then poll the record until their condition holds, the writer ends or
 * kWriterBound passes. AwaitPassUnderWay also looks into the written file itself. Stop asks for
 * the end through a second control file and judges the exit code, and the destructor falls back on
 * terminating the process.
 */
#include "tests/support/live_writer.h"

#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"
#include "tests/support/file_holder.h"
#include "tests/support/test_support.h"

namespace {

constexpr DWORD kWriterBound = 120000;  // a bound on waiting for the writer, not a measured time

// The generation stamped on the file's first page, 0 when it cannot be read.
uint32_t FirstPageGeneration(const std::string& path) {
  // Sharing for reading and writing lets the open succeed beside a writer's handle, provided that
  // handle allows readers.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  unsigned char header[24] = {};
  DWORD got = 0;
  const BOOL read = ReadFile(file, header, sizeof header, &got, nullptr);
  CloseHandle(file);
  if (!read || got != sizeof header) return 0;
  // The generation lies low byte first at offset 8, right behind the magic, where StampPage puts
  // it.
  return static_cast<uint32_t>(header[8]) | static_cast<uint32_t>(header[9]) << 8 |
         static_cast<uint32_t>(header[10]) << 16 | static_cast<uint32_t>(header[11]) << 24;
}

}  // namespace

const char* WriteModeName(WriteMode mode) {
  switch (mode) {
    case WriteMode::kHandle: return "handle";
    case WriteMode::kClose: return "close";
    case WriteMode::kMapping: return "mapping";
  }
  return "handle";
}

LiveWriter::LiveWriter(const std::string& file, uint32_t pages, const char* mode, const std::string& switches,
                       const std::string& controlDir)
    : LiveWriter(file, pages, WriterSetup{mode, WriteMode::kHandle, "", 0, switches}, controlDir) {}

// Both control files are named after the file, so two writers whose files give the same name need
// different control directories.
LiveWriter::LiveWriter(const std::string& file, uint32_t pages, const WriterSetup& setup,
                       const std::string& controlDir)
    : path(file), memo(setup.memo), record(controlDir + "\\" + NameOf(file) + ".record"),
      stopFile(controlDir + "\\" + NameOf(file) + ".stop") {
  MakeDirs(controlDir);
  // Old lines would count as this writer's generations, and an old stop file would already stand
  // as a request to end.
  DeleteFileA(record.c_str());
  DeleteFileA(stopFile.c_str());
  const std::string exe = TestToolPath("tvwriter.exe");
  // Each switch that carries a path is quoted as a whole, so a space in the path does not split
  // it.
  std::string command = "\"" + exe + "\" \"" + path + "\" " + std::to_string(pages) + " " + setup.pace + " " +
                        setup.switches + " /write=" + WriteModeName(setup.write) + " \"/record=" + record +
                        "\" \"/stop=" + stopFile + "\"";
  if (!memo.empty()) {
    command += " \"/memo=" + memo + "\"";
    if (setup.memoPages) command += " /memopages=" + std::to_string(setup.memoPages);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "tvwriter.exe did not start (%lu)\n", GetLastError());
    process = PROCESS_INFORMATION{};
  }
}

LiveWriter::~LiveWriter() {
  if (!process.hProcess) return;
  // Stop also returns false for a writer that ended with another exit code; terminating that one
  // has no effect.
  if (!Stop()) TerminateProcess(process.hProcess, 1);
  WaitForSingleObject(process.hProcess, kWriterBound);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
}

bool LiveWriter::Running() const {
  return process.hProcess && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
}

std::set<uint32_t> LiveWriter::Recorded() const {
  std::set<uint32_t> generations;
  const std::string text = ReadFileBytes(record);
  // With "5\n6\n7" the loop takes 5 and 6 and leaves 7 for a later read, as it may be the start of
  // 71.
  size_t start = 0;
  // Only whole lines: the writer may be appending the next one.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    generations.insert(static_cast<uint32_t>(std::strtoul(text.c_str() + start, nullptr, 10)));
  return generations;
}

uint32_t LiveWriter::LastRecorded() const {
  const std::set<uint32_t> all = Recorded();
  // The set is ordered, so this is the highest generation, wherever its line stands.
  return all.empty() ? 0 : *all.rbegin();
}

bool LiveWriter::AwaitPasses(unsigned count) {
  // Counted from the generation the file held when the writer began, once
  // it has said which that is.
  uint32_t wanted = 0;
  for (const ULONGLONG until = GetTickCount64() + kWriterBound; GetTickCount64() < until;) {
    const uint32_t last = LastRecorded();
    // The first generation seen fixes the goal: with 4 recorded and count 2, the wait ends at 6.
    if (last != 0 && wanted == 0) wanted = last + count;
    if (wanted != 0 && last >= wanted) return true;
    if (!Running()) return false;
    Sleep(5);
  }
  return false;
}

bool LiveWriter::AwaitRecorded(uint32_t generation) {
  for (const ULONGLONG until = GetTickCount64() + kWriterBound; GetTickCount64() < until;) {
    const std::set<uint32_t> all = Recorded();
    if (all.count(generation)) return true;
    // A later generation or the writer's end settles the question. The record is read once more
    // because the line may have arrived after the first read.
    if ((!all.empty() && *all.rbegin() > generation) || !Running()) return Recorded().count(generation) != 0;
    Sleep(5);
  }
  return false;
}

bool LiveWriter::AwaitPassUnderWay() {
  for (const ULONGLONG until = GetTickCount64() + kWriterBound; GetTickCount64() < until;) {
    // The record first: a pass that ends between the two reads then still
    // reads as not under way.
    const uint32_t last = LastRecorded();
    // With 7 recorded, a first page stamped 8 shows a pass under way. An unreadable page gives 0,
    // which never exceeds last, so the loop just tries again.
    if (last != 0 && FirstPageGeneration(memo.empty() ? path : memo) > last) return true;
    if (!Running()) return false;
    Sleep(1);
  }
  return false;
}

bool LiveWriter::Stop() {
  if (!process.hProcess) return false;
  WriteFileBytes(stopFile, "stop");
  DWORD code = 1;
  // The exit code is asked for only after the process has ended. The handles stay open, so the
  // destructor's own call to Stop finds the process ended and reads the same code.
  const bool ended = WaitForSingleObject(process.hProcess, kWriterBound) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process.hProcess, &code);
  DeleteFileA(stopFile.c_str());
  return ended && code == 0;
}
