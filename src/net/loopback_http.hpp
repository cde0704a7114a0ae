#pragma once
// What the launcher's own HTTP servers on the loopback address (the sign-in
// callback and the browser shell) share. Any local program can reach them, so
// every connection lives within a deadline: its request head is read within
// a size cap before the deadline, its answer sent and the connection drained
// before it too; and connections not trusted yet hold one of a few slots,
// the longest-held of which makes room for a newcomer.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/loopback/loopback.hpp"
#include "support/result.hpp"

namespace net {

using ServerClock = std::chrono::steady_clock;

// Milliseconds left until `deadline`; 0 once it has passed.
int msUntil(ServerClock::time_point deadline);

struct HttpHead {
    std::string method;
    std::string target;  // as sent
    std::string path;    // the target's path, percent-decoded
    std::string query;   // the target's query as sent, without "?"
    // The header fields in order, names as sent, values without surrounding blanks.
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of the first field called `name` (in any case); "" when absent.
    std::string field(std::string_view name) const;
};

// The request line ("METHOD /target HTTP/1.x") and header fields of `head`,
// which ends before the blank line. nullopt when it is not such a head: a
// method that is not a token, a target that is not a path, another protocol,
// a field line without a name or folded onto the line before.
std::optional<HttpHead> parseHttpHead(std::string_view head);

// The parameters of a query ("a=1&b=%20&c"), names and values percent-decoded
// with "+" as a blank, in their order.
std::multimap<std::string, std::string> parseQuery(std::string_view query);

// The value of the first parameter `name` of `query`; "" when absent.
std::string firstValue(const std::multimap<std::string, std::string>& query,
                       const std::string& name);

struct ReceivedHead {
    // 0 when `head` was read; else the status that refuses the request: 400
    // not HTTP, 408 not whole before the deadline (or the peer stopped
    // sending), 431 longer than the cap.
    int refusal = 0;
    HttpHead head;
    std::string rest;  // bytes that came after the head (the body's start)
};

// Reads one request head of at most `maxHead` bytes (request line and
// fields) from `socket`, all of it before `deadline`.
ReceivedHead receiveHead(platform::Socket socket, size_t maxHead, ServerClock::time_point deadline);

// The body length `head` declares, 0 when none; nullopt when the body cannot
// be taken: chunked, a length that is not a number, or one over `maxBody`.
std::optional<size_t> declaredBodyLength(const HttpHead& head, size_t maxBody);

// The whole body of `length` bytes, of which `rest` has arrived already; an
// error when the peer stops sending or the deadline passes first.
Result<std::string> receiveBody(platform::Socket socket, std::string rest, size_t length,
                                ServerClock::time_point deadline);

struct ServerAnswer {
    int status = 200;
    std::string contentType;                                   // none when empty
    std::vector<std::pair<std::string, std::string>> headers;  // more fields
    std::string body;
};

// The status's reason phrase ("Not Found"), "Error" for one not known here.
const char* reasonPhrase(int status);

// A plain-text answer whose body is the status's reason phrase.
ServerAnswer plainAnswer(int status);

// The answer as sent: status line, its fields, Content-Length,
// "Connection: close" and the body. With `openEnded` there is no
// Content-Length: the body runs until the connection closes (an event stream).
std::string answerBytes(const ServerAnswer& answer, bool openEnded = false);

// Reads and drops what the peer still sends until it closes, for at most a
// second and never past `deadline`, so that closing does not reset the
// connection before the peer has read its answer.
void drainInput(platform::Socket socket, ServerClock::time_point deadline);

// The connections of a server that have not earned trust yet, at most
// `capacity` at a time. Taking a slot while all are held shuts the
// longest-held connection down (its reads and writes end at once), so that
// slow or idle connections never keep a new one out. Any thread.
class ConnectionSlots {
public:
    explicit ConnectionSlots(size_t capacity) : capacity_(capacity) {}
    ConnectionSlots(const ConnectionSlots&) = delete;
    ConnectionSlots& operator=(const ConnectionSlots&) = delete;

    // Holds a slot for `socket` until release; returns the slot's number.
    uint64_t take(platform::Socket socket);
    // Gives the slot back: from now on the slots leave the socket alone. Call
    // before closing the socket. A second call does nothing.
    void release(uint64_t slot);
    // Waits until every slot taken so far has been given back.
    void waitUntilReleased();

private:
    struct Held {
        uint64_t slot;
        platform::Socket socket;
        bool shutDown;
    };
    std::mutex mu_;
    std::condition_variable released_;
    std::list<Held> held_;  // under mu_; oldest first
    size_t capacity_;
    size_t live_ = 0;  // under mu_; held and not shut down
    uint64_t next_ = 1;
};

}  // namespace net
