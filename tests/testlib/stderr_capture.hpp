#pragma once
// Captures what the process writes to its standard error stream (the log) for
// the scope, by pointing file descriptor 2 (Windows: the standard error
// handle) at a temporary file.
#include <cstdint>
#include <string>

#include "testlib/test_support.hpp"

namespace testing_support {

class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();  // puts the original stream back
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written since the capture began.
    std::string text() const;

private:
    TempDir dir_;
    std::intptr_t saved_ = -1;  // the original stream: a descriptor or a handle
};

}  // namespace testing_support
