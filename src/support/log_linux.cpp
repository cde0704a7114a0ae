#include <unistd.h>

#include "support/log_detail.hpp"
#include "support/log_file.hpp"
#include "support/os/posix_linux.hpp"

namespace support::detail {

std::tm localTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

void writeErrorLine(std::string_view line) {
    if (RotatingLogFile* file = processLogFile()) file->append(fileLine(line));
    // One write per line: the kernel appends it whole to the stream. A stream
    // that takes nothing more has nowhere to report to.
    os::writeAll(STDERR_FILENO, line);
}

}  // namespace support::detail
