/*
 * Reads the system clocks and folds seconds and nanoseconds into one integer.
 */
#include "platform/clock.h"

#include <ctime>

namespace platform {

long long MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Part milliseconds are dropped: 2 s and 1999999 ns give 2001.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

uint64_t WallClockNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

} // namespace platform
