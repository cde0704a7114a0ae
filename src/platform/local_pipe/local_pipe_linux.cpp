#include "platform/local_pipe/local_pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

namespace {

Error systemError(const char* what) {
    return fail(std::string(what) + ": " + std::strerror(errno));
}

// The last component of a Windows pipe name ("\\.\pipe\Name" gives "Name").
std::string_view lastComponent(std::string_view pipeName) {
    size_t slash = pipeName.find_last_of("\\/");
    return slash == std::string_view::npos ? pipeName : pipeName.substr(slash + 1);
}

// /tmp/halvora-launcher-UID, created 0700; refused unless it is a real folder
// of this user that nobody else may enter.
Result<std::string> privateFallbackDir() {
    std::string dir = "/tmp/halvora-launcher-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return systemError("socket folder");
    struct stat info {};
    if (lstat(dir.c_str(), &info) != 0) return systemError("socket folder");
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
        return fail("socket folder " + dir + " is not a private folder of this user");
    }
    return dir;
}

bool allowedUid(uid_t uid) {
    return uid == getuid() || uid == 0;
}

Result<uid_t> peerUid(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return systemError("peer credentials");
    }
    return credentials.uid;
}

Result<sockaddr_un> socketAddress(std::string_view pipeName) {
    auto path = localPipePath(pipeName);
    if (!path) return fail(path.error());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
    return address;
}

// The process that listens on the socket file `address` names: its id, or 0
// when it listens but its id cannot be read; nullopt when nobody listens.
std::optional<int> listeningProcess(const sockaddr_un& address) {
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return std::nullopt;
    std::optional<int> process;
    if (connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ucred credentials{};
        socklen_t length = sizeof credentials;
        bool known = getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0;
        process = known ? credentials.pid : 0;
    }
    close(probe);
    return process;
}

Result<void> bindSocket(int socket, const sockaddr_un& address) {
    if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return {};
    if (errno != EADDRINUSE) return systemError("bind");
    struct stat info {};
    if (lstat(address.sun_path, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        return fail(std::string("bind: ") + address.sun_path + " exists and is not a socket");
    }
    if (auto holder = listeningProcess(address)) {
        std::string who = *holder > 0 ? "process " + std::to_string(*holder) : "another process";
        return fail("pipe name in use: " + who + " listens on " + address.sun_path);
    }
    // Left behind by a process that ended without removing it.
    if (unlink(address.sun_path) != 0) return systemError("remove stale socket");
    if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return systemError("bind");
    }
    return {};
}

}  // namespace

Result<std::string> localPipePath(std::string_view pipeName) {
    std::string dir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        dir = runtime;
    } else {
        auto fallback = privateFallbackDir();
        if (!fallback) return fail(fallback.error());
        dir = *fallback;
    }
    std::string path = dir + "/" + std::string(lastComponent(pipeName));
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return fail("socket path too long: " + path);
    return path;
}

struct PipeConnection::State {
    explicit State(int socket) : socket(socket) {}
    ~State() { close(socket); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    int socket;
};

PipeConnection::PipeConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
PipeConnection::~PipeConnection() = default;
PipeConnection::PipeConnection(PipeConnection&& other) noexcept = default;
PipeConnection& PipeConnection::operator=(PipeConnection&& other) noexcept = default;

Result<size_t> PipeConnection::read(char* buffer, size_t size) {
    if (!state_) return fail("read: connection closed");
    for (;;) {
        ssize_t got = recv(state_->socket, buffer, size, 0);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) return systemError("read");
    }
}

Result<void> PipeConnection::write(std::string_view bytes) {
    if (!state_) return fail("write: connection closed");
    while (!bytes.empty()) {
        ssize_t sent = send(state_->socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return systemError("write");
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return {};
}

struct PipeListener::State {
    State(int socket, int wakeup, std::string path, dev_t device, ino_t inode)
        : socket(socket), wakeup(wakeup), path(std::move(path)), device(device), inode(inode) {}
    ~State() {
        // Remove the socket file only while it is still the one this listener made.
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode) {
            unlink(path.c_str());
        }
        close(socket);
        close(wakeup);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    int socket;
    int wakeup;  // eventfd written by wake()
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
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return systemError("socket");
    int wakeup = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeup < 0) {
        Error error = systemError("eventfd");
        close(fd);
        return error;
    }
    auto cleanUp = [&](Error error) {
        close(fd);
        close(wakeup);
        return error;
    };
    auto bound = bindSocket(fd, *address);
    if (!bound) return cleanUp(fail(bound.error()));
    // Listening starts only once the file is 0600, so no connection arrives earlier.
    struct stat info {};
    if (chmod(address->sun_path, 0600) != 0 || lstat(address->sun_path, &info) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        Error error = systemError("listen");
        unlink(address->sun_path);
        return cleanUp(error);
    }
    return PipeListener(
        std::make_unique<State>(fd, wakeup, address->sun_path, info.st_dev, info.st_ino));
}

Result<PipeConnection> PipeListener::accept() {
    for (;;) {
        pollfd waiting[2] = {{state_->socket, POLLIN, 0}, {state_->wakeup, POLLIN, 0}};
        if (poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return systemError("accept");
        }
        if (waiting[1].revents != 0) return fail("accept: listener closed");
        int connection = accept4(state_->socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
            return systemError("accept");
        }
        auto uid = peerUid(connection);
        if (uid && allowedUid(*uid)) {
            return PipeConnection(std::make_unique<PipeConnection::State>(connection));
        }
        close(connection);
    }
}

void PipeListener::wake() {
    uint64_t one = 1;
    // A full counter already wakes every waiter, so a failed write changes nothing.
    [[maybe_unused]] ssize_t ignored = ::write(state_->wakeup, &one, sizeof one);
}

std::optional<int> pipeServerProcess(std::string_view pipeName) {
    auto address = socketAddress(pipeName);
    if (!address) return std::nullopt;
    auto process = listeningProcess(*address);
    if (!process || *process == 0) return std::nullopt;
    return process;
}

Result<PipeConnection> connectLocalPipe(std::string_view pipeName) {
    auto address = socketAddress(pipeName);
    if (!address) return fail(address.error());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return systemError("socket");
    PipeConnection connection(std::make_unique<PipeConnection::State>(fd));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return systemError("connect");
    }
    auto uid = peerUid(fd);
    if (!uid) return fail(uid.error());
    if (!allowedUid(*uid)) return fail("pipe belongs to another user");
    return connection;
}

}  // namespace platform
