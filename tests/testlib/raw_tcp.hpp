#pragma once
// Plain TCP clients on the loopback, for requests no HTTP library would send.
#include <string>

namespace testing_support {

// A socket connected to 127.0.0.1:`port`, or -1. A `receiveBuffer` above 0 is
// set before connecting, so a client that never reads stalls its peer early.
int connectLoopback(int port, int receiveBuffer = 0);

// Sends `request` over a new connection, ends the sending side, and returns
// everything the server sent until it closed (up to 10 seconds).
std::string rawExchange(int port, const std::string& request);

}  // namespace testing_support
