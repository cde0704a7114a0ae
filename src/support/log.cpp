/*
 * Builds each log line: a local-time prefix, the formatted message with its control characters
 * escaped, and a final line break. The message is formatted in two vsnprintf passes, and the
 * finished line goes to writeErrorLine in one piece.
 */
#include "support/log.hpp"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "support/log_detail.hpp"

namespace support {

std::string escapeControls(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        auto byte = static_cast<unsigned char>(text[at]);
        auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out += "\\u00";
            out += kDigits[next >> 4];
            out += kDigits[next & 0xF];
            ++at;
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xF];
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

void logf(const char* format, ...) {
    std::time_t now = std::time(nullptr);
    std::tm local = detail::localTime(now);
    char prefix[32];
    // strftime returns 0 when the text does not fit; the 20-character prefix fits in 32 bytes.
    size_t prefixLength = std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &local);

    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass consumes its argument list, so it works on a copy and `args` stays usable
    // for the second pass.
    va_copy(copy, args);
    int bodyLength = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string body;
    // A negative length (a format error) or an empty message leaves the body empty.
    if (bodyLength > 0) {
        // One extra byte holds the terminating NUL that vsnprintf writes; the following resize
        // drops it again.
        body.resize(static_cast<size_t>(bodyLength) + 1);
        std::vsnprintf(body.data(), body.size(), format, args);
        body.resize(static_cast<size_t>(bodyLength));
    }
    va_end(args);
    // A message may end with its own line break; any other is escaped.
    if (!body.empty() && body.back() == '\n') body.pop_back();
    std::string line = std::string(prefix, prefixLength) + escapeControls(body) + "\n";

    detail::writeErrorLine(line);
}

}  // namespace support
