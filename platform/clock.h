// The clock: the monotonic time that paces screen updates and waits, and the
// wall-clock time that seeds a run given no seed. Nothing else reads a clock.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds from an arbitrary start; for throttling screen updates, and
// safe in a signal handler.
long long MonotonicMs();

// Nanoseconds since the epoch.
uint64_t WallClockNs();

} // namespace platform
