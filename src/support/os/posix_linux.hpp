#pragma once
// Helpers of the Linux files of platform/, support/ and the tools: error
// texts, descriptors that close themselves, reads and writes that carry on
// after a signal, and the user's XDG base folders. Callable from any thread.
#include <sys/types.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

namespace support::os {

// "`what`: " followed by the system's text for the error `code`.
std::string errorText(std::string_view what, int code = errno);

// Owns a file descriptor and closes it at the end of its scope, unless
// released. Move-only.
class OwnedFd {
public:
    OwnedFd() noexcept = default;
    explicit OwnedFd(int fd) noexcept : fd_(fd) {}
    ~OwnedFd() { reset(); }
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor held, if any, and holds `next`.
    void reset(int next = -1) noexcept;

private:
    int fd_ = -1;
};

// Calls `call` again while it fails with EINTR (a signal came first) and
// returns its last result. For calls that return a negative value on failure.
template <typename Call>
auto retryInterrupted(Call&& call) {
    for (;;) {
        auto result = call();
        if (!(result < 0 && errno == EINTR)) return result;
    }
}

// Reads up to `size` bytes of `fd` into `buffer`: the count (0 at the end of
// the stream), or -1 with errno set.
ssize_t readSome(int fd, char* buffer, size_t size);
// Appends what `fd` holds up to its end, but no more than `limit` bytes, to
// `out`; false with errno set when a read fails.
bool readAll(int fd, size_t limit, std::string& out);
// Writes all of `bytes` to `fd`; false with errno set when a write fails.
bool writeAll(int fd, std::string_view bytes);
// Sends all of `bytes` on the socket `fd`, where a peer that has gone is an
// error rather than a SIGPIPE; false with errno set when a send fails.
bool sendAll(int fd, std::string_view bytes);

// The user's home folder: $HOME when set and not empty, else the home folder
// of the user's account; "" when neither is known.
std::string homeDir();
// The XDG base folders: the variable's value when it is an absolute path
// (other values are ignored, as the XDG rules ask), else the standard folder
// under homeDir().
std::string configHome();  // $XDG_CONFIG_HOME, else ~/.config
std::string dataHome();    // $XDG_DATA_HOME, else ~/.local/share
std::string stateHome();   // $XDG_STATE_HOME, else ~/.local/state
// $XDG_RUNTIME_DIR when it is an absolute path, else the folder
// /tmp/halvora-launcher-UID, created 0700. "" with the reason in `error` when
// that folder cannot be made or is not a folder of this user that nobody else
// may enter.
std::string runtimeDir(std::string& error);

}  // namespace support::os
