/*
 * Linux helpers over raw system calls. Reads and writes go through retryInterrupted so that a
 * signal does not cut them short, and OwnedFd closes its descriptor on reset. The XDG folder
 * functions fall back to folders under homeDir(). When XDG_RUNTIME_DIR is missing, runtimeDir
 * makes a per-user folder under /tmp and accepts it only if lstat shows a directory owned by this
 * user with no group or other permission bits.
 */
#include "support/os/posix_linux.hpp"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace support::os {

namespace {

// Writes all of `bytes` with `put` (write or send), again after a signal.
template <typename Put>
bool putAll(std::string_view bytes, Put put) {
    while (!bytes.empty()) {
        ssize_t written = retryInterrupted([&] { return put(bytes.data(), bytes.size()); });
        // A put that reports zero bytes would make this loop spin forever, so it becomes a failure
        // with errno set to EIO.
        if (written == 0) errno = EIO;
        if (written <= 0) return false;
        // Partial writes are normal; the rest goes out on the next pass.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// The variable's value when it is an absolute path, else `fallbackUnderHome`
// under the home folder.
std::string xdgFolder(const char* variable, const char* fallbackUnderHome) {
    const char* value = std::getenv(variable);
    // An empty or relative value, such as "conf", is ignored and the default under the home folder
    // is used.
    if (value != nullptr && value[0] == '/') return value;
    return homeDir() + "/" + fallbackUnderHome;
}

}  // namespace

std::string errorText(std::string_view what, int code) {
    return std::string(what) + ": " + std::strerror(code);
}

void OwnedFd::reset(int next) noexcept {
    // Not retried after EINTR: Linux has closed the descriptor either way.
    if (fd_ >= 0) ::close(fd_);
    fd_ = next;
}

ssize_t readSome(int fd, char* buffer, size_t size) {
    return retryInterrupted([&] { return ::read(fd, buffer, size); });
}

bool readAll(int fd, size_t limit, std::string& out) {
    char buffer[8192];
    // `left` counts down from `limit`, so the total appended never exceeds it; with a limit of
    // 20000 the reads ask for 8192, 8192, then 3616 bytes.
    for (size_t left = limit; left > 0;) {
        ssize_t got = readSome(fd, buffer, std::min(sizeof buffer, left));
        if (got < 0) return false;
        // A read of zero bytes is the end of the stream and ends the loop with success, even below
        // the limit.
        if (got == 0) break;
        out.append(buffer, static_cast<size_t>(got));
        left -= static_cast<size_t>(got);
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes) {
    return putAll(bytes, [fd](const char* data, size_t size) { return ::write(fd, data, size); });
}

bool sendAll(int fd, std::string_view bytes) {
    return putAll(bytes, [fd](const char* data, size_t size) {
        // MSG_NOSIGNAL makes a send to a peer that has gone fail with EPIPE instead of raising
        // SIGPIPE.
        return ::send(fd, data, size, MSG_NOSIGNAL);
    });
}

std::string homeDir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggested size, and then 16384 bytes are used.
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 and leaves `found` null when no account has this uid, so both results
    // are checked.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return "";
    }
    return found->pw_dir;
}

std::string configHome() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string dataHome() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::string stateHome() {
    return xdgFolder("XDG_STATE_HOME", ".local/state");
}

std::string runtimeDir(std::string& error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return runtime;
    // The XDG rules leave the stand-in to the program: one with the same
    // promise, a folder that only this user may enter.
    std::string dir = "/tmp/halvora-launcher-" + std::to_string(getuid());
    struct stat info {};
    // EEXIST is accepted so that a folder from an earlier run is reused; lstat, unlike stat, does
    // not follow a symbolic link at this path.
    if ((mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) || lstat(dir.c_str(), &info) != 0) {
        error = errorText("runtime folder " + dir);
        return "";
    }
    // The mode test rejects any group or other bit: 0700 passes, while 0750 fails because 0750 &
    // 077 is 050.
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
        error = "runtime folder " + dir + " is not a private folder of this user";
        return "";
    }
    return dir;
}

}  // namespace support::os
