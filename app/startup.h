// The program entry's steps, from the 3-D controls to the message loop.
#pragma once

#include <windows.h>

int ProgramEntry(HINSTANCE instance, int showCommand);

// Points the engine's outlets at the program's windows.
void InstallApplicationOutlets();
