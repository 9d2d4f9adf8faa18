// tvlayout.exe ROOT [nowork]: lays out a demo installation below ROOT with
// the stand-ins that sit beside this tool, and prints ROOT\Programs.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/install_layout.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tvlayout ROOT [nowork]\n");
    return 2;
  }
  char self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) {
    std::fprintf(stderr, "tvlayout: cannot find its own directory (%lu)\n", GetLastError());
    return 1;
  }
  std::string toolDir = self;
  toolDir.erase(toolDir.find_last_of('\\'));

  InstallLayout layout;
  layout.root = argv[1];
  while (layout.root.size() > 3 && layout.root.back() == '\\') layout.root.pop_back();
  layout.withWorkDir = !(argc > 2 && std::strcmp(argv[2], "nowork") == 0);
  layout.standInDir = toolDir;
  GetLocalTime(&layout.today);
  const std::string error = LayOutInstallation(layout);
  if (!error.empty()) {
    std::fprintf(stderr, "tvlayout: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\\Programs\n", layout.root.c_str());
  return 0;
}
