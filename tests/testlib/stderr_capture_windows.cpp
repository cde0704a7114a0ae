/*
 * Swaps the process's standard error handle for a handle to a file in a private temporary folder,
 * and on destruction swaps the original back and closes the file's handle; text() reads the file.
 */
#include <windows.h>

#include "support/os/wide_windows.hpp"
#include "testlib/stderr_capture.hpp"

namespace testing_support {

// The log writes to the system's standard error handle: point it at the file.
StderrCapture::StderrCapture() {
    // CREATE_ALWAYS starts from an empty file, and FILE_SHARE_READ lets text() read it while this
    // handle still has it open for writing.
    HANDLE file = CreateFileW(support::os::widen(dir_.file("stderr")).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    saved_ = reinterpret_cast<std::intptr_t>(GetStdHandle(STD_ERROR_HANDLE));
    SetStdHandle(STD_ERROR_HANDLE, file);
}

StderrCapture::~StderrCapture() {
    if (saved_ == -1) return;
    HANDLE file = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(saved_));
    CloseHandle(file);
}

std::string StderrCapture::text() const {
    return readFile(dir_.file("stderr"));
}

}  // namespace testing_support
