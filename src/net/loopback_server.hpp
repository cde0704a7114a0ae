#pragma once
// A small HTTP server on the IPv4 loopback address with a few fixed paths,
// for a browser that comes back to the launcher (a sign-in callback). Any
// local program can reach it, so it stays small: each connection gets one
// answer and is closed; only GET is answered (else 405); every other path
// gets 404;
// the request line and header fields together may take 16 KiB (else 431), a
// declared body 16 KiB (else 413, and chunked bodies are refused). Each
// connection has 10 seconds for everything, its answer and the reading of
// what it sends after that included (a request not whole by then gets 408),
// and at most 8 connections are served at once: a ninth shuts the oldest
// down.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "net/loopback_http.hpp"
#include "support/result.hpp"

namespace net {

struct LoopbackRequest {
    std::string path;                               // without the query
    std::multimap<std::string, std::string> query;  // parameters of the address, not of a body
    // The header fields as sent (in order; see net::HttpHead).
    std::vector<std::pair<std::string, std::string>> fields;

    // The first value of query parameter `name`, or "" when absent.
    std::string firstValue(const std::string& name) const;
};

using LoopbackAnswer = ServerAnswer;

// Answers one request; called on a thread of the server, several at a time.
using LoopbackHandler = std::function<LoopbackAnswer(const LoopbackRequest&)>;
// The handler of each path (compared exactly).
using LoopbackRoutes = std::map<std::string, LoopbackHandler>;

class LoopbackServer {
public:
    // Listens on 127.0.0.1 at a port the system picks. Fails with the reason
    // when no port could be bound. Serving begins with serve().
    static Result<std::shared_ptr<LoopbackServer>> listen();
    // Shuts down (as shutDown) when still serving.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }

    // Serves on a thread of its own until shutDown, answering GET requests of
    // each path of `routes` through its handler. When serving ends for
    // another reason, or its thread cannot start, `onFailure` gets the reason.
    // Call once.
    void serve(LoopbackRoutes routes, std::function<void(const std::string& reason)> onFailure);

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
