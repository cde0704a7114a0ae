#pragma once
// Plain TCP clients on the loopback, for requests no HTTP library would send.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/loopback/loopback.hpp"

namespace testing_support {

// A socket connected to 127.0.0.1:`port`, or none. A `receiveBuffer` above 0
// is set before connecting, so a client that never reads stalls its peer early.
platform::OwnedSocket connectLoopback(int port, int receiveBuffer = 0);

// Ends the sending side of `socket`: the peer reads the end of the stream.
void endSending(platform::Socket socket);

// Whether `socket` sends without waiting to fill a segment (TCP_NODELAY).
bool sendsWithoutDelay(platform::Socket socket);

// Sends `request` over a new connection, ends the sending side, and returns
// everything the server sent until it closed (up to 10 seconds a read).
std::string rawExchange(int port, const std::string& request);

// A client that sends `start` at once, then one more byte every `every` on a
// thread of its own, reading what comes back, until the peer closes the
// connection or the client is destroyed.
class TricklingClient {
public:
    TricklingClient(int port, std::string start, std::chrono::milliseconds every);
    ~TricklingClient();
    TricklingClient(const TricklingClient&) = delete;
    TricklingClient& operator=(const TricklingClient&) = delete;

    // Whether the peer has ended the connection, waiting up to `timeout`.
    bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
    // What the peer has sent so far.
    std::string received();

private:
    void run(std::string start, std::chrono::milliseconds every);
    platform::OwnedSocket socket_;
    std::mutex mu_;
    std::condition_variable changed_;
    std::string received_;  // under mu_
    bool closed_ = false;   // under mu_
    bool stop_ = false;     // under mu_
    std::thread thread_;
};

}  // namespace testing_support
