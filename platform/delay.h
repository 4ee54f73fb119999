// The clock: waiting a number of milliseconds (the swap delay of the process
// displays), the monotonic time that paces screen updates, and the wall-clock
// time that seeds a run given no seed. Nothing else reads a clock.
#pragma once

#include <cstdint>

namespace platform {

// Waits ms milliseconds (nothing for 0 or less). A stop request ends the wait
// and the run. With the graphics window open the wait keeps the window
// answering: keys are swallowed and a Ctrl-C there ends the run too.
void Delay(int ms);

// Milliseconds from an arbitrary start; for throttling screen updates.
long long MonotonicMs();

// Nanoseconds since the epoch.
uint64_t WallClockNs();

} // namespace platform
