// tvstart.exe: the start-up manager of the alarm-monitoring suite.
#include <windows.h>

#include "app/startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  return ProgramEntry(instance, showCommand);
}
