/*
 * Swaps descriptor 2 for an append-mode file in a private temporary folder, keeping a duplicate of
 * the old one so the destructor can restore it; text() rereads the file.
 */
#include "testlib/stderr_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace testing_support {

StderrCapture::StderrCapture() {
    int file = open(dir_.file("stderr").c_str(), O_CREAT | O_WRONLY | O_APPEND, 0600);
    if (file < 0) return;
    saved_ = dup(2);
    dup2(file, 2);
    close(file);
}

StderrCapture::~StderrCapture() {
    if (saved_ < 0) return;
    dup2(static_cast<int>(saved_), 2);
    close(static_cast<int>(saved_));
}

std::string StderrCapture::text() const {
    return readFile(dir_.file("stderr"));
}

}  // namespace testing_support
