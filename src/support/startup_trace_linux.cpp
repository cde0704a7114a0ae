#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/startup_trace.hpp"

namespace support::detail {

// The kernel keeps the start as clock ticks after boot (field 22 of
// /proc/self/stat, after the parenthesised name), so the origin is exact to a
// tick (10 ms); the marks after it are exact to the microsecond.
double processStartEpochMs(double fallback) {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return fallback;
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec boot{};
    if (!fields || ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0) {
        return fallback;
    }
    char* end = nullptr;
    double ticks = std::strtod(field.c_str(), &end);
    if (end == field.c_str()) return fallback;
    double startAfterBootMs = ticks * 1000.0 / static_cast<double>(ticksPerSecond);
    double nowAfterBootMs = static_cast<double>(boot.tv_sec) * 1000.0 + boot.tv_nsec / 1e6;
    using namespace std::chrono;
    double nowMs = duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
    return nowMs - (nowAfterBootMs - startAfterBootMs);
}

}  // namespace support::detail
