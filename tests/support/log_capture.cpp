/*
 * Redirects the process's stderr into a file in a temporary folder for the object's lifetime, and
 * reads that file back to search it.
 */
#include "support/log_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace testing_support {

LogCapture::LogCapture() {
    // dup keeps the original stderr so that the destructor can put it back.
    saved_ = dup(STDERR_FILENO);
    int file = open(dir_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
}

LogCapture::~LogCapture() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
}

std::string LogCapture::text() const {
    return readFile(dir_.file("stderr"));
}

bool LogCapture::waitFor(const std::string& part, std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return text().find(part) != std::string::npos; }, timeout);
}

size_t LogCapture::count(const std::string& part) const {
    std::string all = text();
    size_t found = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" occurs 2 times in "aaa".
    for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++found;
    return found;
}

}  // namespace testing_support
