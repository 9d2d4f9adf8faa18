// The version and names of tvstart.exe's file properties, in one place.
#ifndef TVSTART_VERSION_H
#define TVSTART_VERSION_H

#define TV_VERSION_MAJOR 1
#define TV_VERSION_MINOR 4
#define TV_VERSION_PATCH 0
#define TV_VERSION_BUILD 0
// The same four numbers as text; the application manifest repeats them.
#define TV_VERSION_TEXT "1.4.0.0"

// TV_COMPANY_NAME: left for the suite's owner; the build writes it from
// cmake -DTV_COMPANY_NAME="..." (empty by default).
#include "company.h"

#endif
