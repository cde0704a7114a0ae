#pragma once
// The log file beside the standard error stream (Linux): the same lines, kept
// in $XDG_STATE_HOME/halvora-launcher/launcher.log (else ~/.local/state/...),
// rotated to launcher.log.1 ... launcher.log.N when it would grow past its
// limit. For support/log_linux.cpp and its tests.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "support/os/posix_linux.hpp"

namespace support::detail {

struct LogFileLimits {
    std::uintmax_t maxBytes = 4 * 1024 * 1024;  // one file's size before rotation
    int keptFiles = 3;                          // rotated files kept beside the current one
};

// The log file's path: $XDG_STATE_HOME (when absolute, else ~/.local/state)
// followed by "halvora-launcher/launcher.log".
std::string logFilePath();

// `line` as it goes into the file: an access token in an address
// ("token=...") is replaced by "***"; the rest stays as it is.
std::string fileLine(std::string_view line);

// An append-only file that rotates itself. Its folder is created (0700) and
// the file opened (0600) on the first line; a file that cannot be opened
// drops the lines. Lines are appended whole; another process appending to the
// same file, or rotating it, is noticed before each line. Any thread.
class RotatingLogFile {
public:
    RotatingLogFile(std::string path, LogFileLimits limits);
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    void append(std::string_view line);

private:
    bool openCurrent();  // under mu_
    void rotate();       // under mu_

    std::mutex mu_;
    std::string path_;
    LogFileLimits limits_;
    support::os::OwnedFd fd_;
    bool failed_ = false;
};

// The process's log file once `support::enableLogFile` was called, else null.
RotatingLogFile* processLogFile();

}  // namespace support::detail
