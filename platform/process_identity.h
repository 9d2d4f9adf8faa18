// Which process has an id now, and since when: process ids are handed out
// again (after a restart above all), so an id alone never says that the
// process that once had it still runs. The id together with the process's
// creation time does.
#pragma once

#include <cstdint>

struct ProcessLook {
  enum State {
    kGone,     // no process has the id
    kRunning,  // a process has it; created tells since when
    kHidden,   // a process has it that this account may not look at
  };
  State state = kGone;
  uint64_t created = 0;  // creation time, file-time ticks (UTC), when kRunning
};

// Looks at the process with that id without disturbing it (the least access
// the platform grants for it).
ProcessLook LookAtProcess(unsigned long pid);

// The calling process's creation time, file-time ticks (UTC).
uint64_t CurrentProcessCreated();

// When the system last started, file-time ticks (UTC): no process of an
// earlier start still runs. Worked out from the time since the start, so it
// moves with a change of the system clock.
uint64_t SystemStarted();
