// The transfer rate shown beside the progress bar.
#include <charconv>

#include "app/client_files/client_files.hpp"

namespace app {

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
    // to_chars ignores the locale, which the window toolkit sets from the environment.
    char digits[400];
    auto written =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
    if (written.ec != std::errc()) return unit + 1;
    return std::string(digits, written.ptr) + unit;
}

}  // namespace app
