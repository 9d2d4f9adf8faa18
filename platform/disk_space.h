// Free space of a volume, as the backup run's free-space test asks for it.
#pragma once

#include <cstdint>

// Bytes available to the calling user on the volume holding directory (an
// existing directory path, with or without a trailing backslash). False when
// the system cannot tell (nobody needs to know why: the test then passes).
bool AvailableDiskBytes(const char* directory, uint64_t& bytes);

// ---- Test seams ----------------------------------------------------------
// Number of queries made so far (a switched-off test makes none).
unsigned DiskSpaceQueries();
// For machines that refuse to mount a small volume: answer every query with
// *bytes instead of asking the system; nullptr releases the pin.
void PinAvailableDiskBytes(const uint64_t* bytes);
