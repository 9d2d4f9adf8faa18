// tavro_1.exe: stand-in for the suite's main program (window "TAVRO DoR").
// Reports a few start-up stages, then that its start-up has finished (296
// 255), keeps "VudurOdAActive" non-zero while it runs and records the
// desktop edges (297, 298) and time broadcasts (308) it receives.
#include "tools/standin.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  static const WindowStandIn standIn{
      "tavro_1", "TAVRO DoR", "TAVRO DoR",
      "296:1,296:3,296:4,296:6,296:7,296:24,296:255", true};
  return RunWindowStandIn(instance, standIn);
}
