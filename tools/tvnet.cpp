// tvnet.exe: stand-in for the network configuration tool (window "Tv Net").
// The start-up manager opens it when no working directory is configured.
#include "tools/standin.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  static const WindowStandIn standIn{"tvnet", "Tv Net", "Tv Net", "", false};
  return RunWindowStandIn(instance, standIn);
}
