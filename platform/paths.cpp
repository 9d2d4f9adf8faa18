#include "platform/paths.h"

bool JoinPath(const std::string& dir, const std::string& name, std::string& out) {
  out = dir;
  if (out.empty() || out.back() != '\\') out += '\\';
  out += name;
  return FitsPath(out);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  std::string path;
  return JoinPath(dir, name, path) ? path : std::string();
}
