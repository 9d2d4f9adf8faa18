#include "platform/paths.h"

bool JoinPath(const std::string& dir, const std::string& name, std::string& out) {
  out = dir;
  if (out.empty() || out.back() != '\\') out += '\\';
  out += name;
  return FitsPath(out);
}

std::string JoinWhole(const std::string& dir, const std::string& name) {
  std::string path;
  JoinPath(dir, name, path);
  return path;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  std::string path;
  return JoinPath(dir, name, path) ? path : std::string();
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
