// Starting the suite's programs through the shell's "open" verb.
#pragma once

// Opens a file of the given directory by its full path (never found through
// the search path). Returns the shell's result: above 32 is success.
long long ShellOpenIn(const char* directory, const char* fileName, const char* parameters, int showCommand);
