/*
 * Implements loopback TCP with POSIX sockets: listenLoopback makes listeners, acceptWithDeadline
 * waits on them, and receiveSome and sendAll move bytes on the connections, each bounding its wait
 * with poll. Interrupted waits and connections gone before accept come back as timeouts, not
 * failures. Sockets are created close-on-exec and handed out wrapped in OwnedSocket.
 */
#include "platform/loopback/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "support/os/posix_linux.hpp"

namespace platform {

namespace {

using support::os::OwnedFd;
using support::os::retryInterrupted;

// Builds the address in network byte order; a port of 0 lets bind pick a free port, which
// boundPort then reads back.
sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

Result<OwnedSocket> listenLoopback(int port) {
    OwnedFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return fail(std::strerror(errno));
    // Lets a new launcher listen while connections of an ended one linger in
    // TIME_WAIT; a second live listener is still refused.
    int reuse = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address = loopbackAddress(port);
    // A port already held by a live listener makes bind fail here, and that errno text becomes the
    // returned reason.
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd.get(), SOMAXCONN) != 0) {
        return fail(std::strerror(errno));
    }
    return OwnedSocket(fd.release());
}

Accepted acceptWithDeadline(Socket listener, int timeoutMs) {
    pollfd waiting{static_cast<int>(listener), POLLIN, 0};
    int ready = poll(&waiting, 1, timeoutMs);
    // A poll cut short by a signal counts as a timeout, not a failure.
    if (ready == 0 || (ready < 0 && errno == EINTR)) return {AcceptOutcome::timeout, {}};
    // Error flags on the listener, or any other poll failure, give the default Accepted, whose
    // outcome is failed.
    if (ready < 0 || (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return {};
    int connection = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    // A connection that was reset between poll and accept, or already taken, leaves nothing to
    // accept, so it is reported as a timeout.
    if (connection < 0) {
        return (errno == EAGAIN || errno == ECONNABORTED || errno == EINTR)
                   ? Accepted{AcceptOutcome::timeout, {}}
                   : Accepted{};
    }
    // Answers go out whole: no-delay keeps their last piece from waiting for
    // the peer's delayed acknowledgement (up to 40 ms per answer).
    int noDelay = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return {AcceptOutcome::connection, OwnedSocket(connection)};
}

int boundPort(Socket listener) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&address), &length) !=
        0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

Result<size_t> receiveSome(Socket socket, char* buffer, size_t size, int timeoutMs) {
    pollfd waiting{static_cast<int>(socket), POLLIN, 0};
    // Waits for data first so that the read below does not block past timeoutMs; a closed peer
    // also wakes the poll, and the read then returns 0.
    int ready = retryInterrupted([&] { return poll(&waiting, 1, timeoutMs); });
    if (ready == 0) return fail("timed out");
    if (ready < 0) return fail(std::strerror(errno));
    ssize_t got = support::os::readSome(static_cast<int>(socket), buffer, size);
    if (got < 0) return fail(std::strerror(errno));
    return static_cast<size_t>(got);
}

Result<void> sendAll(Socket socket, std::string_view bytes, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty()) {
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd waiting{static_cast<int>(socket), POLLOUT, 0};
            // Waits only for what remains of the limit, never less than 0: with 500 ms given and
            // 300 spent, poll waits at most 200 ms.
            int ready = poll(&waiting, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) return fail("timed out");
            if (ready < 0) return fail(std::strerror(errno));
        }
        // MSG_NOSIGNAL: a peer that has gone is an error here, not a SIGPIPE.
        int flags = MSG_NOSIGNAL | (timeoutMs >= 0 ? MSG_DONTWAIT : 0);
        // MSG_DONTWAIT keeps a send under a time limit from blocking after poll; a partial send
        // leaves the rest in bytes for the next round.
        ssize_t sent = send(static_cast<int>(socket), bytes.data(), bytes.size(), flags);
        // A full buffer or a signal sends nothing; the loop polls again, or, with no limit,
        // retries the blocking send.
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (sent <= 0) return fail(std::strerror(errno));
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return {};
}

void shutdownSocket(Socket socket) {
    if (socket >= 0) shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void touchLoopback(int port) {
    OwnedFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return;
    sockaddr_in address = loopbackAddress(port);
    // The result is ignored: nobody listening on the port is not an error here.
    connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
}

void closeSocket(Socket socket) {
    OwnedFd closing(static_cast<int>(socket));
}

void closeListener(OwnedSocket listener) {
    // Only shuts down here; the by-value listener closes the descriptor when this call returns.
    if (listener.valid()) shutdown(static_cast<int>(listener.get()), SHUT_RDWR);
}

}  // namespace platform
