#pragma once
// TCP on the IPv4 loopback address, for the single-instance guard, the
// sign-in callback server and the browser shell.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "support/result.hpp"

namespace platform {

// An open socket, opaque to callers (a file descriptor on Linux, a SOCKET on
// Windows); kNoSocket is none.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// Closes a socket; kNoSocket is left alone.
void closeSocket(Socket socket);

// Owns an open socket and closes it at the end of its scope, unless released.
// Move-only.
class OwnedSocket {
public:
    OwnedSocket() noexcept = default;
    explicit OwnedSocket(Socket socket) noexcept : socket_(socket) {}
    ~OwnedSocket() { reset(); }
    OwnedSocket(OwnedSocket&& other) noexcept : socket_(other.release()) {}
    OwnedSocket& operator=(OwnedSocket&& other) noexcept {
        reset(other.release());
        return *this;
    }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;

    Socket get() const { return socket_; }
    bool valid() const { return socket_ != kNoSocket; }
    // Gives the socket up without closing it.
    Socket release() noexcept { return std::exchange(socket_, kNoSocket); }
    // Closes the socket held, if any, and holds `next`.
    void reset(Socket next = kNoSocket) noexcept {
        closeSocket(socket_);
        socket_ = next;
    }

private:
    Socket socket_ = kNoSocket;
};

// A listening socket on 127.0.0.1:`port` with the system's largest backlog,
// or the reason listening failed. Windows: bound with SO_EXCLUSIVEADDRUSE
// alone, so no other socket, of any user, can bind the port beside it.
Result<OwnedSocket> listenLoopback(int port);

enum class AcceptOutcome { connection, timeout, failed };
struct Accepted {
    AcceptOutcome outcome = AcceptOutcome::failed;
    OwnedSocket socket;  // the connection when outcome is `connection`
};

// Waits up to `timeoutMs` for one connection on `listener`.
Accepted acceptWithDeadline(Socket listener, int timeoutMs);

// The port `listener` is bound to, or 0 when it cannot be found.
int boundPort(Socket listener);

// Reads up to `size` bytes of `socket` into `buffer`, waiting up to
// `timeoutMs` for the first of them. Returns the count (0 at the end of the
// stream), or an error when nothing arrived in time or the read failed.
Result<size_t> receiveSome(Socket socket, char* buffer, size_t size, int timeoutMs);

// Sends all of `bytes`, blocking; an error when the peer is gone or, with a
// `timeoutMs` of 0 or more, when the whole send has not ended within it.
Result<void> sendAll(Socket socket, std::string_view bytes, int timeoutMs = -1);

// Shuts both directions of a connection down without closing it: reads and
// writes waiting on it in other threads end at once. Any thread.
void shutdownSocket(Socket socket);

// Connects to 127.0.0.1:`port` and closes again at once, sending nothing.
void touchLoopback(int port);

// Shuts a listening socket down so that an accept waiting on it in another
// thread returns, then closes it.
void closeListener(OwnedSocket listener);

}  // namespace platform
