#pragma once
// TCP on the IPv4 loopback address, for the single-instance guard and the
// sign-in callback server.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/result.hpp"

namespace platform {

// An open socket, opaque to callers (a file descriptor on Linux, a SOCKET on
// Windows); kNoSocket is none.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A listening socket on 127.0.0.1:`port`, or the reason listening failed.
Result<Socket> listenLoopback(int port);

enum class AcceptOutcome { connection, timeout, failed };
struct Accepted {
    AcceptOutcome outcome = AcceptOutcome::failed;
    Socket socket = kNoSocket;  // the connection when outcome is `connection`
};

// Waits up to `timeoutMs` for one connection on `listener`.
Accepted acceptWithDeadline(Socket listener, int timeoutMs);

// The port `listener` is bound to, or 0 when it cannot be found.
int boundPort(Socket listener);

// Reads up to `size` bytes of `socket` into `buffer`, waiting up to
// `timeoutMs` for the first of them. Returns the count (0 at the end of the
// stream), or an error when nothing arrived in time or the read failed.
Result<size_t> receiveSome(Socket socket, char* buffer, size_t size, int timeoutMs);

// Sends all of `bytes`, blocking; an error when the peer is gone.
Result<void> sendAll(Socket socket, std::string_view bytes);

// Connects to 127.0.0.1:`port` and closes again at once, sending nothing.
void touchLoopback(int port);

// Closes a socket; a second close of the same, already closed, value is harmless
// when callers reset their copy to kNoSocket.
void closeSocket(Socket socket);

// Shuts a listening socket down so that a waiting accept returns, then closes it.
void closeListener(Socket listener);

}  // namespace platform
