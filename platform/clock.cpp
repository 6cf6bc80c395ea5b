// Clocks: a monotonic counter, the system time and process times.
#include "platform/platform.h"

#include <sys/resource.h>
#include <ctime>

namespace qu::platform {

// Setting the system time doesn't make this jump; only differences between readings are
// meaningful.
uint64_t Clock_counter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t Clock_counterFrequency() { return 1000000000ull; }

uint64_t Clock_systemTime100ns() {
    constexpr uint64_t kEpochDelta = 116444736000000000ull;  // 1601 to 1970
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The division truncates, so 1234 ns count as 12 units.
    return kEpochDelta + static_cast<uint64_t>(ts.tv_sec) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

// User time only, without kernel time: 1.5 s gives 15000000. On failure *out is left untouched.
bool Clock_processUserTime100ns(uint64_t* out) {
    rusage usage;
    if (!out || getrusage(RUSAGE_SELF, &usage) != 0) return false;
    *out = static_cast<uint64_t>(usage.ru_utime.tv_sec) * 10000000ull +
           static_cast<uint64_t>(usage.ru_utime.tv_usec) * 10ull;
    return true;
}

// Whole seconds since 1970, with -1 for a failed read.
int64_t Clock_currentTimeSeconds() {
    timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return -1;
    return static_cast<int64_t>(ts.tv_sec);
}

}  // namespace qu::platform
