#include "platform/shell.h"

#include <windows.h>
#include <shellapi.h>

#include "app/settings.h"

long long ShellOpenInProgramDir(const char* fileName, const char* parameters, int showCommand) {
  const std::string path = JoinPath(Paths().ProgramDir, fileName);
  if (path.empty()) return 0;
  HINSTANCE result = ShellExecuteA(nullptr, "open", path.c_str(), parameters, nullptr, showCommand);
  return reinterpret_cast<long long>(result);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  std::string path = dir;
  if (path.empty() || path.back() != '\\') path += '\\';
  path += name;
  if (path.size() > kMaxPath) return std::string();
  return path;
}
