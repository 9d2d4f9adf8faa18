/*
 * Launches a file through the shell by its joined path and hands back the result code.
 */
#include "platform/shell.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/paths.h"

long long ShellOpenIn(const char* directory, const char* fileName, const char* parameters, int showCommand) {
  const std::string path = JoinPath(directory ? directory : "", fileName);
  // An overlong path gives 0, a failure like any shell result up to 32.
  if (!FitsPath(path)) return 0;
  HINSTANCE result = ShellExecuteA(nullptr, "open", path.c_str(), parameters, nullptr, showCommand);
  return reinterpret_cast<long long>(result);
}
