#pragma once
// A small HTTP server on the IPv4 loopback address with one route, for a
// browser that comes back to the launcher (a sign-in callback). Any local
// program can reach it, so it stays small: each connection gets one answer
// and is closed; every other path gets 404; the request line and header
// fields together may take 16 KiB (else 431), a declared body 16 KiB (else
// 413, and chunked bodies are refused), the whole request must arrive within
// 10 seconds (else 408), and at most 8 connections are served at once.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "support/result.hpp"

namespace net {

struct LoopbackRequest {
    std::string path;                               // without the query
    std::multimap<std::string, std::string> query;  // parameters of the address, not of a body

    // The first value of query parameter `name`, or "" when absent.
    std::string firstValue(const std::string& name) const;
};

struct LoopbackAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
};

// Answers one request; called on a thread of the server, several at a time.
using LoopbackHandler = std::function<LoopbackAnswer(const LoopbackRequest&)>;

class LoopbackServer {
public:
    // Listens on 127.0.0.1 at a port the system picks, answering `path` with
    // any method through `handler`. Fails with the reason when no port could
    // be bound. Serving begins with serve().
    static Result<std::shared_ptr<LoopbackServer>> listen(const std::string& path,
                                                          LoopbackHandler handler);
    // Shuts down (as shutDown) when still serving.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }

    // Serves on a thread of its own until shutDown. When serving ends for
    // another reason, or its thread cannot start, `onFailure` gets the reason.
    // Call once.
    void serve(std::function<void(const std::string& reason)> onFailure);

    // Stops accepting, lets requests in progress finish, and waits for the
    // serving thread. Blocks; call from any thread but the server's own.
    void shutDown();

    struct State;  // the server's own; shared with its threads

private:
    LoopbackServer();
    std::shared_ptr<State> state_;
    int port_ = 0;
};

}  // namespace net
