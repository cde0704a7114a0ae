// The transfer rate shown beside the progress bar, and the sizes of the
// disk-space refusal.
#include <charconv>
#include <iterator>

#include "app/client_files/client_files.hpp"

namespace app::client_files {

namespace {

// `value` with `decimals` decimals and "." whatever the locale, which the
// window toolkit sets from the environment.
std::string fixed(double value, int decimals) {
    char digits[400];
    auto written =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    if (written.ec != std::errc()) return "";
    return std::string(digits, written.ptr);
}

// A byte count in the largest unit of 1024 it reaches, with one decimal.
std::string formatSize(uint64_t bytes) {
    static constexpr const char* kUnits[] = {" KB", " MB", " GB", " TB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    return fixed(value, 1) + kUnits[unit];
}

}  // namespace

std::string notEnoughSpaceText(uint64_t needed, uint64_t free) {
    return "Not enough disk space: " + formatSize(needed) + " needed, " + formatSize(free) +
           " free";
}

std::string formatSpeed(double bytesPerSecond) {
    const char* unit = " B/s";
    double value = bytesPerSecond;
    if (bytesPerSecond >= 1048576) {
        unit = " MB/s";
        value = bytesPerSecond / 1048576;
    } else if (bytesPerSecond >= 1024) {
        unit = " KB/s";
        value = bytesPerSecond / 1024;
    }
    return fixed(value, 2) + unit;
}

}  // namespace app::client_files
