/*
 * Takes the process creation time from GetProcessTimes and turns that FILETIME into milliseconds
 * since the Unix epoch.
 */
#include <windows.h>

#include "support/startup_trace.hpp"

namespace support::detail {

namespace {

// 100-nanosecond intervals from 1601 to 1970.
constexpr unsigned long long kEpochOffset = 116444736000000000ULL;

double epochMs(const FILETIME& time) {
    ULARGE_INTEGER value{};
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    // FILETIME counts 100-nanosecond units, so after removing the offset from 1601 to 1970,
    // dividing by 10000 gives milliseconds.
    return static_cast<double>(value.QuadPart - kEpochOffset) / 10000.0;
}

}  // namespace

double processStartEpochMs(double fallback) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return fallback;
    return epochMs(created);
}

}  // namespace support::detail
