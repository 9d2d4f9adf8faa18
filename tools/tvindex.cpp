// tvindex.exe: stand-in for the re-index tool. Sends its stages and then
// 296 254 (finished) to "TAVRO Start", and ends. It has no window.
#include "tools/standin.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  StandInBegin("tvindex");
  Record("started %s", GetCommandLineA());
  RunScript("296:10,296:11,296:12,296:13,296:14,296:15,296:16,296:17,296:18,296:254");
  Record("ended");
  return 0;
}
