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
#include <cstdint>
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

// A transfer that moves fewer than `bytesPerSecond` on average over a whole
// `period` is ended with stalledError(limit). Every transport measures from
// the moment the request is sent, so an answer that never begins counts too.
struct LowSpeedLimit {
    int64_t bytesPerSecond = 1024;
    std::chrono::seconds period{60};
};

// The failure text of a transfer ended by `limit`, the same for every transport.
std::string stalledError(const LowSpeedLimit& limit);

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;  // sent in this order
    std::string body;
    // Limit for the whole exchange, from connecting to the last body byte; none when empty.
    std::optional<std::chrono::milliseconds> timeLimit;
    // Ends a transfer that stalls; none when empty.
    std::optional<LowSpeedLimit> lowSpeed;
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

// The "Content-Range" of a 206 answer: bytes first..last of a whole of `length`.
struct ContentRange {
    int64_t first = 0;
    int64_t last = 0;
    int64_t length = 0;
};

// Parses "bytes FIRST-LAST/LENGTH"; nullopt for anything else, including an
// unknown length ("*"), a range that is empty or ends past the whole.
std::optional<ContentRange> parseContentRange(std::string_view value);

// Asks for the body from byte `from` on ("Range: bytes=FROM-"), but only while
// the resource still matches `validator` (a strong ETag or a Last-Modified
// date, sent as "If-Range"); a server that does not honour both answers 200
// with the whole body.
void setResumeFrom(Request& request, int64_t from, const std::string& validator);

// The answer's validator for a later If-Range: its ETag when strong, else its
// Last-Modified date, else empty; only well-formed ones (isResumeValidator).
std::string resumeValidator(const Response& head);

// The name and value of an answer's header line "Name: value", blanks around
// both removed; nullopt for a line without a colon.
std::optional<std::pair<std::string, std::string>> parseHeaderLine(std::string_view line);

// The header fields of a raw head block: a status line, then one line per
// field, lines ended by CR LF; lines without a colon are skipped.
Headers parseHeaderBlock(std::string_view block);

// Whether `value` may stand in If-Range: a strong entity tag ("..." of
// visible characters) or an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
bool isResumeValidator(std::string_view value);

// What is kept beside a part file to continue it: the validator for If-Range
// and the whole body's declared length (0 when the answer declared none).
struct PartValidator {
    std::string validator;
    int64_t length = 0;
};

// The text of a validator file: "VALIDATOR\nLENGTH\n", LENGTH empty when 0.
std::string validatorFileText(const PartValidator& kept);

// That text read back; nullopt unless it has exactly that form with a
// well-formed validator (isResumeValidator) and a decimal length, so a file
// left garbled by a crash is never sent.
std::optional<PartValidator> parseValidatorFile(std::string_view text);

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
