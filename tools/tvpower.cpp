// tvpower.exe: stand-in for the power tool. It records the request it was
// given (the start-up manager passes "reboot") and restarts nothing: a test
// machine must never go down because a notice asked for it.
#include "tools/standin.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR parameters, int) {
  StandInBegin("tvpower");
  Record("started %s", GetCommandLineA());
  Record("request %s", parameters ? parameters : "");
  Record("ended");
  return 0;
}
