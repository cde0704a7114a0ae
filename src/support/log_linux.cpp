#include <unistd.h>

#include "support/log_detail.hpp"
#include "support/log_file.hpp"

namespace support::detail {

std::tm localTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

void writeErrorLine(std::string_view line) {
    if (RotatingLogFile* file = processLogFile()) file->append(fileLine(line));
    // One write per line: the kernel appends it whole to the stream.
    while (!line.empty()) {
        ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        if (written <= 0) return;
        line.remove_prefix(static_cast<size_t>(written));
    }
}

}  // namespace support::detail
