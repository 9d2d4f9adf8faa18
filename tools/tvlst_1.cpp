// tvlst_1.exe: stand-in for the event-list program (window "TAVRO List").
#include "tools/standin.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  static const WindowStandIn standIn{"tvlst_1", "TAVRO List", "TAVRO List", "", false};
  return RunWindowStandIn(instance, standIn);
}
