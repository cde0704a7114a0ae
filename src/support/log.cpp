#include "support/log.hpp"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "support/log_detail.hpp"

namespace support {

void logf(const char* format, ...) {
    std::time_t now = std::time(nullptr);
    std::tm local = detail::localTime(now);
    char prefix[32];
    size_t prefixLength = std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &local);

    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int bodyLength = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(prefix, prefixLength);
    if (bodyLength > 0) {
        line.resize(prefixLength + static_cast<size_t>(bodyLength) + 1);
        std::vsnprintf(line.data() + prefixLength, static_cast<size_t>(bodyLength) + 1, format,
                       args);
        line.resize(prefixLength + static_cast<size_t>(bodyLength));
    }
    va_end(args);
    if (line.empty() || line.back() != '\n') line.push_back('\n');

    detail::writeErrorLine(line);
}

}  // namespace support
