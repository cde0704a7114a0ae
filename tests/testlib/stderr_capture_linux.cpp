/*
 * Points descriptor 2 at an append-mode file in a private temporary folder for the object's
 * lifetime, saving a duplicate of the original descriptor for the destructor to put back; text()
 * reads what was written so far.
 */
#include "testlib/stderr_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "support/os/posix_linux.hpp"

namespace testing_support {

StderrCapture::StderrCapture() {
    support::os::OwnedFd file(
        open(dir_.file("stderr").c_str(), O_CREAT | O_WRONLY | O_APPEND, 0600));
    if (!file.valid()) return;
    saved_ = dup(2);
    dup2(file.get(), 2);
}

StderrCapture::~StderrCapture() {
    support::os::OwnedFd saved(static_cast<int>(saved_));
    if (saved.valid()) dup2(saved.get(), 2);
}

std::string StderrCapture::text() const {
    return readFile(dir_.file("stderr"));
}

}  // namespace testing_support
