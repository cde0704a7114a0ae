#pragma once
// Captures what the process writes to stderr (the launcher's log) for a scope.
#include <chrono>
#include <string>

#include "support/test_support.hpp"

namespace testing_support {

class LogCapture {
public:
    LogCapture();   // points stderr at a file
    ~LogCapture();  // puts stderr back
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything written so far.
    std::string text() const;
    // Waits until the log contains `part`; false on timeout.
    bool waitFor(const std::string& part,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // How often `part` occurs in the log so far.
    size_t count(const std::string& part) const;

private:
    TempDir dir_;
    int saved_ = -1;
};

}  // namespace testing_support
