#pragma once
// Looking into a captured log.
#include <chrono>
#include <string>

#include "testlib/stderr_capture.hpp"

namespace testing_support {

// How often `part` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& part);
// Waits until the captured log contains `part`; false on timeout.
bool waitForLog(const StderrCapture& log, const std::string& part,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace testing_support
