#pragma once
// Plain TCP clients on the loopback, for requests no HTTP library would send.
#include <string>

#include "platform/loopback/loopback.hpp"

namespace testing_support {

// A socket connected to 127.0.0.1:`port`, or none. A `receiveBuffer` above 0
// is set before connecting, so a client that never reads stalls its peer early.
platform::OwnedSocket connectLoopback(int port, int receiveBuffer = 0);

// Ends the sending side of `socket`: the peer reads the end of the stream.
void endSending(platform::Socket socket);

// Sends `request` over a new connection, ends the sending side, and returns
// everything the server sent until it closed (up to 10 seconds a read).
std::string rawExchange(int port, const std::string& request);

}  // namespace testing_support
