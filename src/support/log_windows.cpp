#include <windows.h>

#include <climits>
#include <mutex>

#include "support/log_detail.hpp"

namespace support {

void enableLogFile() {}

}  // namespace support

namespace support::detail {

std::tm localTime(std::time_t when) {
    std::tm local{};
    localtime_s(&local, &when);
    return local;
}

void writeErrorLine(std::string_view line) {
    HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE || line.size() > INT_MAX) return;
    // One line at a time, each in one call: a file opened for appending is
    // appended to by seeking and writing under Wine, where two threads'
    // lines could otherwise land at the same place.
    static std::mutex writing;
    std::lock_guard lock(writing);
    while (!line.empty()) {
        DWORD written = 0;
        if (!WriteFile(stream, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
            written == 0) {
            return;
        }
        line.remove_prefix(written);
    }
}

}  // namespace support::detail
