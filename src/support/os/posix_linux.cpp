#include "support/os/posix_linux.hpp"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace support::os {

namespace {

// Writes all of `bytes` with `put` (write or send), again after a signal.
template <typename Put>
Result<void> putAll(std::string_view bytes, std::string_view what, Put put) {
    while (!bytes.empty()) {
        ssize_t written = retryInterrupted([&] { return put(bytes.data(), bytes.size()); });
        if (written < 0) return fail(errorText(what));
        if (written == 0) return fail(errorText(what, EIO));
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

// The variable's value when it is an absolute path, else `fallbackUnderHome`
// under the home folder.
std::string xdgFolder(const char* variable, const char* fallbackUnderHome) {
    const char* value = std::getenv(variable);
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

Result<size_t> readSome(int fd, char* buffer, size_t size, std::string_view what) {
    ssize_t got = retryInterrupted([&] { return ::read(fd, buffer, size); });
    if (got < 0) return fail(errorText(what));
    return static_cast<size_t>(got);
}

Result<std::string> readAll(int fd, size_t limit, std::string_view what) {
    std::string bytes;
    char buffer[8192];
    while (bytes.size() < limit) {
        auto got = readSome(fd, buffer, std::min(sizeof buffer, limit - bytes.size()), what);
        if (!got) return fail(got.error());
        if (*got == 0) break;
        bytes.append(buffer, *got);
    }
    return bytes;
}

Result<void> writeAll(int fd, std::string_view bytes, std::string_view what) {
    return putAll(bytes, what,
                  [fd](const char* data, size_t size) { return ::write(fd, data, size); });
}

Result<void> sendAll(int fd, std::string_view bytes, std::string_view what) {
    return putAll(bytes, what, [fd](const char* data, size_t size) {
        return ::send(fd, data, size, MSG_NOSIGNAL);
    });
}

std::string homeDir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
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

Result<std::string> runtimeDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime);
    // The XDG rules leave the stand-in to the program: one with the same
    // promise, a folder that only this user may enter.
    std::string dir = "/tmp/halvora-launcher-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errorText("runtime folder"));
    struct stat info {};
    if (lstat(dir.c_str(), &info) != 0) return fail(errorText("runtime folder"));
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
        return fail("runtime folder " + dir + " is not a private folder of this user");
    }
    return dir;
}

}  // namespace support::os
