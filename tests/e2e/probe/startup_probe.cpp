// startup_probe.exe: the program's own entry and resources, with one step of
// start-up made to fail through its test seam.
//   startup_probe STEP CODE    (STEP: the number of a StartupStep)
#include <windows.h>

#include <cstdio>

#include "app/startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
  int step = 0;
  unsigned long code = 0;
  if (std::sscanf(commandLine, "%d %lu", &step, &code) != 2) return 2;
  FailStartupStep(static_cast<StartupStep>(step), code);
  return ProgramEntry(instance, showCommand);
}
