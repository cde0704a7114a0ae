/*
 * Counts how often a substring appears in text, and polls a stderr capture until a substring shows
 * up in it.
 */
#include "testlib/log_text.hpp"

namespace testing_support {

size_t occurrences(const std::string& text, const std::string& part) {
    size_t found = 0;
    // The next search starts at at + 1, so overlapping matches count: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

bool waitForLog(const StderrCapture& log, const std::string& part,
                std::chrono::milliseconds timeout) {
    return waitUntil([&] { return log.text().find(part) != std::string::npos; }, timeout);
}

}  // namespace testing_support
