// tvhold.exe PATH SECONDS MARKER: a test tool that opens PATH (creating it
// when missing) for reading and writing with no sharing, so every other open
// fails with a sharing violation, writes "held" into MARKER once it holds
// the file, and keeps it for SECONDS or until it is ended. When the open
// fails it writes "failed <code>" into MARKER and exits with 1.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void WriteMarker(const char* path, const std::string& text) {
  // Written under a temporary name and moved, so a reader never sees half.
  const std::string part = std::string(path) + ".part";
  HANDLE file = CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExA(part.c_str(), path, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: tvhold PATH SECONDS MARKER\n");
    return 2;
  }
  const char* path = argv[1];
  const DWORD seconds = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
  const char* marker = argv[3];
  SetLastError(0);
  HANDLE held = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    WriteMarker(marker, "failed " + std::to_string(error));
    return 1;
  }
  WriteMarker(marker, "held");
  Sleep(seconds * 1000);
  CloseHandle(held);
  return 0;
}
