// tvcfg_1.exe: stand-in for the configuration program (window "TAVRO ZorEz").
#include "tools/standin.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  static const WindowStandIn standIn{"tvcfg_1", "TAVRO ZorEz", "TAVRO ZorEz", "", false};
  return RunWindowStandIn(instance, standIn);
}
