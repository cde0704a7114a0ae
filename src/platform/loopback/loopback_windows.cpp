// Loopback TCP over Winsock.
#include <winsock2.h>
// winsock2.h before anything that pulls in windows.h.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/loopback/loopback.hpp"
#include "support/os/wide_windows.hpp"

namespace platform {

namespace {

// Winsock is started once and stays up for the life of the process.
bool winsockReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        WSADATA data{};
        ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ready;
}

sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

SOCKET socketOf(Socket socket) {
    return static_cast<SOCKET>(socket);
}

std::string socketError(const char* what) {
    return support::os::errorText(what, static_cast<DWORD>(WSAGetLastError()));
}

}  // namespace

Result<OwnedSocket> listenLoopback(int port) {
    if (!winsockReady()) return fail("Winsock is not available");
    OwnedSocket owned(static_cast<Socket>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    if (!owned.valid()) return fail(socketError("socket"));
    SOCKET fd = socketOf(owned.get());
    // No other socket may bind the port while this one holds it. Alone:
    // together with SO_REUSEADDR it fails, and the port would be shared.
    BOOL exclusive = TRUE;
    if (setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0) {
        return fail(socketError("SO_EXCLUSIVEADDRUSE"));
    }
    sockaddr_in address = loopbackAddress(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        return fail(socketError("listen"));
    }
    return owned;
}

Accepted acceptWithDeadline(Socket listener, int timeoutMs) {
    fd_set waiting;
    FD_ZERO(&waiting);
    FD_SET(socketOf(listener), &waiting);
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int ready = select(0, &waiting, nullptr, nullptr, &wait);
    if (ready == 0) return {AcceptOutcome::timeout, {}};
    if (ready < 0) return {};
    SOCKET connection = accept(socketOf(listener), nullptr, nullptr);
    if (connection == INVALID_SOCKET) {
        int error = WSAGetLastError();
        return (error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR)
                   ? Accepted{AcceptOutcome::timeout, {}}
                   : Accepted{};
    }
    // Answers go out whole: no-delay keeps their last piece from waiting for
    // the peer's delayed acknowledgement (up to 200 ms per answer).
    BOOL noDelay = TRUE;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
               sizeof noDelay);
    return {AcceptOutcome::connection, OwnedSocket(static_cast<Socket>(connection))};
}

int boundPort(Socket listener) {
    sockaddr_in address{};
    int length = sizeof address;
    if (getsockname(socketOf(listener), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

Result<size_t> receiveSome(Socket socket, char* buffer, size_t size, int timeoutMs) {
    fd_set waiting;
    FD_ZERO(&waiting);
    FD_SET(socketOf(socket), &waiting);
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int ready = select(0, &waiting, nullptr, nullptr, &wait);
    if (ready == 0) return fail("timed out");
    if (ready < 0) return fail(socketError("select"));
    int got = recv(socketOf(socket), buffer, static_cast<int>(std::min<size_t>(size, 1u << 20)), 0);
    if (got < 0) return fail(socketError("recv"));
    return static_cast<size_t>(got);
}

Result<void> sendAll(Socket socket, std::string_view bytes, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty()) {
        if (timeoutMs >= 0) {
            // A blocking send that times out leaves the connection unusable,
            // which is fine: the caller closes it on any error.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            DWORD wait = static_cast<DWORD>(std::max<int64_t>(left.count(), 1));
            if (left.count() <= 0) return fail("timed out");
            setsockopt(socketOf(socket), SOL_SOCKET, SO_SNDTIMEO,
                       reinterpret_cast<const char*>(&wait), sizeof wait);
        }
        int piece = static_cast<int>(std::min<size_t>(bytes.size(), 1u << 20));
        int sent = send(socketOf(socket), bytes.data(), piece, 0);
        if (sent <= 0) return fail(socketError("send"));
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return {};
}

void shutdownSocket(Socket socket) {
    if (socket != kNoSocket) shutdown(socketOf(socket), SD_BOTH);
}

void touchLoopback(int port) {
    if (!winsockReady()) return;
    OwnedSocket fd(static_cast<Socket>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    if (!fd.valid()) return;
    sockaddr_in address = loopbackAddress(port);
    connect(socketOf(fd.get()), reinterpret_cast<sockaddr*>(&address), sizeof address);
}

void closeSocket(Socket socket) {
    if (socket != kNoSocket) closesocket(socketOf(socket));
}

void closeListener(OwnedSocket listener) {
    // Closing makes a select() or accept() waiting on it in another thread fail.
    listener.reset();
}

}  // namespace platform
