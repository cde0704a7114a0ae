#pragma once
// HTTP client over libcurl. The launcher's own requests are built with
// net::newApiRequest (net/web_api.hpp), which adds the common header set.
//
//   auto request = net::newRequest("GET", url);        // fails: cannot be built
//   request->timeLimit = std::chrono::seconds(5);
//   auto response = net::send(*request);                // fails: nothing was received
//   if (response && response->bodyError.empty()) use(response->status, response->body);
//
// Redirects are followed (up to 10), proxies come from the environment
// (http_proxy, https_proxy, no_proxy), only http and https are spoken.
// Failures are values: a Result error when no answer head arrived, and
// Response::bodyError when the body broke off after the head.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/cookie_jar.hpp"
#include "support/result.hpp"

namespace net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;  // sent in this order
    std::string body;
    // Limit for the whole exchange, from connecting to the last body byte; none when empty.
    std::optional<std::chrono::milliseconds> timeLimit;
    // Most bytes of a body collected in memory (a send without BodySink): a
    // longer body, or a Content-Length above it, ends the exchange with an
    // empty body and bodyError "answer body over the ... limit". None when
    // empty. Bodies handed to a BodySink are never capped here.
    std::optional<size_t> bodyLimit;
    // Cookie store whose cookies are sent and which keeps the answer's cookies;
    // no cookies at all when null. The jar must outlive the exchange.
    CookieJar* jar = nullptr;
};

// A request of `method` for `url`, or the reason it cannot be built (a method
// that is not an HTTP token, an address that does not parse or has no scheme).
Result<Request> newRequest(std::string method, std::string url, std::string body = "");

// Sets the header `name` to `value`, replacing every earlier value under that
// name (compared without regard to case).
void setHeader(Request& request, std::string_view name, std::string value);

struct Response {
    int status = 0;
    Headers headers;   // of the final answer, after redirects
    std::string body;  // the whole body; empty when it went to a BodySink
    // Empty when the body arrived in full; else why it broke off (the body
    // then holds what arrived), including "aborted by the receiver".
    std::string bodyError;

    // First value of the header `name` (case-insensitive), or nullopt.
    std::optional<std::string> header(std::string_view name) const;
};

// Receives a streamed body. Either function may answer false to abort the
// transfer; the exchange then ends with bodyError "aborted by the receiver".
struct BodySink {
    // Called once with the answer's status and headers, before the first
    // chunk, or when the exchange ends for an answer without body.
    std::function<bool(const Response& head)> onHead;
    // Called with each piece of the body as it arrives (up to 64 KiB).
    std::function<bool(std::string_view chunk)> onChunk;
};

// A reusable connection context: requests sent through one Session reuse its
// open connections (keep-alive), so a sequence of downloads to one server
// runs over one connection. Use from one thread at a time.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Sends the request and collects the whole body, up to the request's
    // bodyLimit. Blocks the calling thread.
    Result<Response> send(const Request& request);
    // Sends the request and hands the body to `sink` piece by piece.
    Result<Response> send(const Request& request, const BodySink& sink);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One-off exchanges on a fresh Session. Callable from any thread.
Result<Response> send(const Request& request);
Result<Response> send(const Request& request, const BodySink& sink);

}  // namespace net
