/*
 * Grants execute permission to a file whose first bytes mark it as an ELF image or a script. The
 * file is opened, up to four bytes are read and the same descriptor is statted, so the mode change
 * applies to the file that was actually inspected.
 */
#include "platform/executable_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool looksExecutable(std::string_view head) {
    return head.starts_with(
               "\x7f"
               "ELF") ||
           head.starts_with("#!");
}

Result<void> markExecutableIfProgram(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("open " + path + ": " + std::strerror(errno));
    char head[4];
    // A file shorter than four bytes yields fewer bytes, and only those are tested, so a two-byte
    // "#!" file still counts.
    ssize_t got = ::read(fd, head, sizeof head);
    // errno is saved at once because fstat below may overwrite it; a read error is then reported
    // ahead of a stat error.
    int readErrno = errno;
    struct stat info {};
    bool statted = got >= 0 && ::fstat(fd, &info) == 0;
    int statErrno = errno;
    Result<void> outcome;
    if (got < 0) {
        outcome = fail("read " + path + ": " + std::strerror(readErrno));
    } else if (!statted) {
        outcome = fail("stat " + path + ": " + std::strerror(statErrno));
    } else if (looksExecutable(std::string_view(head, static_cast<size_t>(got)))) {
        // Execute wherever read is granted: 0644 becomes 0755, 0600 becomes 0700.
        mode_t mode = info.st_mode & 07777;
        // Shifting each read bit right by two lands it on the execute bit of the same class, so
        // 0640 becomes 0750.
        mode |= (mode & 0444) >> 2;
        if (::fchmod(fd, mode) != 0) {
            outcome = fail("chmod " + path + ": " + std::strerror(errno));
        }
    }
    ::close(fd);
    // The descriptor is closed on every path; an empty outcome also covers a file that was left
    // unchanged.
    return outcome;
}

}  // namespace platform
