#pragma once
// TCP on the IPv4 loopback address, for the single-instance guard.
#include "support/result.hpp"

namespace platform {

// A listening socket on 127.0.0.1:`port`, or the reason listening failed.
Result<int> listenLoopback(int port);

enum class AcceptOutcome { connection, timeout, failed };
struct Accepted {
    AcceptOutcome outcome = AcceptOutcome::failed;
    int socket = -1;  // the connection when outcome is `connection`
};

// Waits up to `timeoutMs` for one connection on `listener`.
Accepted acceptWithDeadline(int listener, int timeoutMs);

// Connects to 127.0.0.1:`port` and closes again at once, sending nothing.
void touchLoopback(int port);

// Closes a socket; a second close of the same, already closed, value is harmless
// when callers reset their copy to -1.
void closeSocket(int socket);

// Shuts a listening socket down so that a waiting accept returns, then closes it.
void closeListener(int listener);

}  // namespace platform
