/*
 * Implements the local pipe as a Unix stream socket. listen binds a socket file, replacing one
 * that nobody listens on, sets it to 0600, records its device and inode, and only then listens.
 * accept waits on both the socket and an eventfd, so wake() can end the wait from another thread.
 * Each accepted or connected peer's uid is checked through SO_PEERCRED against this user and root.
 * The listener removes its socket file only if the file is still the one it created, which leaves
 * alone a later listener that replaced it.
 */
#include "platform/local_pipe/local_pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "support/os/posix_linux.hpp"

namespace platform {

namespace {

using support::os::errorText;
using support::os::OwnedFd;
using support::os::retryInterrupted;

// The last component of a Windows pipe name ("\\.\pipe\Name" gives "Name").
std::string_view lastComponent(std::string_view pipeName) {
    // Either separator counts: "\\.\pipe\Name" gives "Name", and a name with no separator is used
    // whole.
    size_t slash = pipeName.find_last_of("\\/");
    return slash == std::string_view::npos ? pipeName : pipeName.substr(slash + 1);
}

bool allowedUid(uid_t uid) {
    return uid == getuid() || uid == 0;
}

Result<uid_t> peerUid(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // SO_PEERCRED reports the peer process's credentials as of the time it connected.
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return fail(errorText("peer credentials"));
    }
    return credentials.uid;
}

Result<sockaddr_un> socketAddress(std::string_view pipeName) {
    auto path = localPipePath(pipeName);
    if (!path) return fail(path.error());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies the terminating NUL as well; localPipePath has already made sure the path fits.
    std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
    return address;
}

// The process that listens on the socket file `address` names: its id, or 0
// when it listens but its id cannot be read; nullopt when nobody listens.
std::optional<int> listeningProcess(const sockaddr_un& address) {
    OwnedFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.valid()) return std::nullopt;
    // A failed connect, such as a refusal from a socket file that nobody listens on, counts as
    // nobody listening.
    if (connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return std::nullopt;
    }
    ucred credentials{};
    socklen_t length = sizeof credentials;
    bool known = getsockopt(probe.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0;
    // 0 marks a live listener whose pid cannot be read; pipeServerProcess drops it.
    return known ? credentials.pid : 0;
}

Result<void> bindSocket(int socket, const sockaddr_un& address) {
    if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return {};
    // Only an address that is already in use is looked into further.
    if (errno != EADDRINUSE) return fail(errorText("bind"));
    struct stat info {};
    // lstat does not follow a symlink, so anything other than a socket file, a link included, is
    // left in place and reported.
    if (lstat(address.sun_path, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        return fail(std::string("bind: ") + address.sun_path + " exists and is not a socket");
    }
    if (auto holder = listeningProcess(address)) {
        std::string who = *holder > 0 ? "process " + std::to_string(*holder) : "another process";
        return fail("pipe name in use: " + who + " listens on " + address.sun_path);
    }
    // Left behind by a process that ended without removing it.
    if (unlink(address.sun_path) != 0) return fail(errorText("remove stale socket"));
    // If another process binds the name between the unlink and this call, the bind fails and that
    // process keeps the name.
    if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail(errorText("bind"));
    }
    return {};
}

}  // namespace

Result<std::string> localPipePath(std::string_view pipeName) {
    std::string error;
    std::string dir = support::os::runtimeDir(error);
    if (dir.empty()) return fail(error);
    std::string path = dir + "/" + std::string(lastComponent(pipeName));
    // The >= leaves room for the NUL: with Linux's 108-byte sun_path, the longest accepted path is
    // 107 characters.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return fail("socket path too long: " + path);
    return path;
}

struct PipeConnection::State {
    OwnedFd socket;
};

PipeConnection::PipeConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
PipeConnection::~PipeConnection() = default;
PipeConnection::PipeConnection(PipeConnection&& other) noexcept = default;
// A moved-from connection has no state, so its read and write report it as closed.
PipeConnection& PipeConnection::operator=(PipeConnection&& other) noexcept = default;

Result<size_t> PipeConnection::read(char* buffer, size_t size) {
    if (!state_) return fail("read: connection closed");
    ssize_t got = support::os::readSome(state_->socket.get(), buffer, size);
    if (got < 0) return fail(errorText("read"));
    return static_cast<size_t>(got);
}

Result<void> PipeConnection::write(std::string_view bytes) {
    if (!state_) return fail("write: connection closed");
    if (!support::os::sendAll(state_->socket.get(), bytes)) return fail(errorText("write"));
    return {};
}

struct PipeListener::State {
    State(OwnedFd socket, OwnedFd wakeup, std::string path, dev_t device, ino_t inode)
        : socket(std::move(socket)),
          wakeup(std::move(wakeup)),
          path(std::move(path)),
          device(device),
          inode(inode) {}
    ~State() {
        // Remove the socket file only while it is still the one this listener made.
        struct stat info {};
        // Device and inode are compared so that a file made by a newer listener after this one's
        // was replaced is not removed.
        if (lstat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode) {
            unlink(path.c_str());
        }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    OwnedFd socket;
    OwnedFd wakeup;  // eventfd written by wake()
    std::string path;
    dev_t device;  // identity of the socket file this listener created
    ino_t inode;
};

PipeListener::PipeListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
PipeListener::~PipeListener() = default;
PipeListener::PipeListener(PipeListener&& other) noexcept = default;

const std::string& PipeListener::path() const {
    return state_->path;
}

Result<PipeListener> PipeListener::listen(std::string_view pipeName) {
    auto address = socketAddress(pipeName);
    if (!address) return fail(address.error());
    // Non-blocking, so accept4 returns EAGAIN instead of hanging when a connection vanishes
    // between poll and accept; on Linux the accepted socket does not inherit this flag.
    OwnedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return fail(errorText("socket"));
    OwnedFd wakeup(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeup.valid()) return fail(errorText("eventfd"));
    auto bound = bindSocket(fd.get(), *address);
    if (!bound) return fail(bound.error());
    // Listening starts only once the file is 0600, so no connection arrives earlier.
    struct stat info {};
    // chmod and lstat run before ::listen, and any failure removes the file this call bound.
    if (chmod(address->sun_path, 0600) != 0 || lstat(address->sun_path, &info) != 0 ||
        ::listen(fd.get(), SOMAXCONN) != 0) {
        // The error is built before unlink, so unlink cannot overwrite errno.
        Error error = fail(errorText("listen"));
        unlink(address->sun_path);
        return error;
    }
    return PipeListener(std::make_unique<State>(std::move(fd), std::move(wakeup), address->sun_path,
                                                info.st_dev, info.st_ino));
}

Result<PipeConnection> PipeListener::accept() {
    for (;;) {
        pollfd waiting[2] = {{state_->socket.get(), POLLIN, 0}, {state_->wakeup.get(), POLLIN, 0}};
        if (retryInterrupted([&] { return poll(waiting, 2, -1); }) < 0) {
            return fail(errorText("accept"));
        }
        // Checked before the socket, so a woken listener fails even with a connection pending. The
        // eventfd is never read, so it stays readable and every later accept fails too.
        if (waiting[1].revents != 0) return fail("accept: listener closed");
        OwnedFd connection(accept4(state_->socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) {
            // EAGAIN and ECONNABORTED mean the pending peer went away, so the loop waits again.
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
            return fail(errorText("accept"));
        }
        // Peers of other users are closed with `connection`.
        auto uid = peerUid(connection.get());
        // A peer whose uid cannot be read is closed as well.
        if (uid && allowedUid(*uid)) {
            return PipeConnection(std::unique_ptr<PipeConnection::State>(
                new PipeConnection::State{std::move(connection)}));
        }
    }
}

void PipeListener::wake() {
    uint64_t one = 1;
    // A full counter already wakes every waiter, so a failed write changes nothing.
    [[maybe_unused]] ssize_t ignored = ::write(state_->wakeup.get(), &one, sizeof one);
}

std::optional<int> pipeServerProcess(std::string_view pipeName) {
    auto address = socketAddress(pipeName);
    if (!address) return std::nullopt;
    auto process = listeningProcess(*address);
    // A listener whose pid is unknown gives nullopt as well.
    if (!process || *process == 0) return std::nullopt;
    return process;
}

Result<PipeConnection> connectLocalPipe(std::string_view pipeName) {
    auto address = socketAddress(pipeName);
    if (!address) return fail(address.error());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(errorText("socket"));
    // The descriptor is handed to the connection at once, so every failure path below closes it.
    PipeConnection connection(
        std::unique_ptr<PipeConnection::State>(new PipeConnection::State{OwnedFd(fd)}));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return fail(errorText("connect"));
    }
    auto uid = peerUid(fd);
    if (!uid) return fail(uid.error());
    // This checks the owner of the listening end, so a socket served by another user is refused
    // after connecting.
    if (!allowedUid(*uid)) return fail("pipe belongs to another user");
    return connection;
}

}  // namespace platform
