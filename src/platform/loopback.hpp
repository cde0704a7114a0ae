#pragma once
// TCP on the IPv4 loopback address, for the single-instance guard.
#include <cstdint>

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

// Connects to 127.0.0.1:`port` and closes again at once, sending nothing.
void touchLoopback(int port);

// Closes a socket; a second close of the same, already closed, value is harmless
// when callers reset their copy to kNoSocket.
void closeSocket(Socket socket);

// Shuts a listening socket down so that a waiting accept returns, then closes it.
void closeListener(Socket listener);

}  // namespace platform
