#include "net/loopback_server.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "net/detail.hpp"
#include "platform/loopback/loopback.hpp"
#include "support/background.hpp"
#include "support/text.hpp"

namespace net {

namespace {

// Everything before the body: request line and header fields. A browser's
// callback request needs about 1 KiB.
constexpr size_t kMaxHead = 16 * 1024;
// A declared body is read (and dropped) up to this size; the route reads only
// the address's query.
constexpr size_t kMaxBody = 16 * 1024;
// Connections served at once; more wait in the listener's backlog.
constexpr int kMaxConnections = 8;
// The whole request must arrive within this time.
constexpr auto kRequestTimeLimit = std::chrono::seconds(10);
constexpr int kAcceptPollMs = 100;

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Error";
    }
}

std::string answerBytes(const LoopbackAnswer& answer) {
    std::string out =
        "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonPhrase(answer.status) + "\r\n";
    if (!answer.contentType.empty()) out += "Content-Type: " + answer.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    return out + answer.body;
}

LoopbackAnswer plainAnswer(int status) {
    return {status, "text/plain; charset=utf-8", reasonPhrase(status)};
}

std::multimap<std::string, std::string> parseQuery(std::string_view query) {
    std::multimap<std::string, std::string> out;
    while (!query.empty()) {
        size_t end = std::min(query.find('&'), query.size());
        std::string_view pair = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        if (pair.empty()) continue;
        size_t equals = pair.find('=');
        std::string_view name = pair.substr(0, equals);
        std::string_view value =
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        out.emplace(detail::percentDecode(name, true), detail::percentDecode(value, true));
    }
    return out;
}

// The declared body length of a head, 0 when none; nullopt when it cannot be
// served (not a number, chunked, or over the cap).
std::optional<size_t> bodyLength(std::string_view head) {
    size_t length = 0;
    size_t lineStart = head.find("\r\n");
    while (lineStart != std::string_view::npos && lineStart + 2 < head.size()) {
        size_t lineEnd = head.find("\r\n", lineStart + 2);
        std::string_view line = head.substr(lineStart + 2, lineEnd - lineStart - 2);
        lineStart = lineEnd;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name = support::toLowerAscii(line.substr(0, colon));
        std::string_view value = support::trimSpace(line.substr(colon + 1));
        if (name == "transfer-encoding") return std::nullopt;
        if (name != "content-length") continue;
        if (value.empty() || value.size() > 9 ||
            value.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        length = std::stoul(std::string(value));
    }
    if (length > kMaxBody) return std::nullopt;
    return length;
}

// Reads what the client still sends (a refused request's rest) until it
// closes, for a short while, so that closing does not reset the connection
// before the client has read the answer.
void drainInput(platform::Socket socket) {
    constexpr int kLingerMs = 1000;
    constexpr size_t kMaxDrained = 256 * 1024;
    char buffer[4096];
    size_t drained = 0;
    while (drained < kMaxDrained) {
        auto got = platform::receiveSome(socket, buffer, sizeof buffer, kLingerMs);
        if (!got || *got == 0) return;
        drained += *got;
    }
}

}  // namespace

struct LoopbackServer::State {
    std::string route;
    LoopbackHandler handler;
    platform::OwnedSocket listener;
    std::thread serving;
    std::atomic<bool> stopping{false};
    std::mutex mu;
    std::condition_variable idle;
    int active = 0;  // connections being served; under mu
};

namespace {

// Reads one request within the time limit and answers it; the connection is
// closed afterwards.
LoopbackAnswer answerConnection(LoopbackServer::State& state, platform::Socket socket);

}  // namespace

std::string LoopbackRequest::firstValue(const std::string& name) const {
    auto found = query.lower_bound(name);
    return found != query.end() && found->first == name ? found->second : "";
}

LoopbackServer::LoopbackServer() : state_(std::make_shared<State>()) {}

LoopbackServer::~LoopbackServer() {
    shutDown();
}

Result<std::shared_ptr<LoopbackServer>> LoopbackServer::listen(const std::string& path,
                                                               LoopbackHandler handler) {
    std::shared_ptr<LoopbackServer> server(new LoopbackServer());
    auto listener = platform::listenLoopback(0);
    if (!listener) return fail(listener.error());
    server->state_->route = path;
    server->state_->handler = std::move(handler);
    server->port_ = platform::boundPort(listener->get());
    server->state_->listener = std::move(*listener);
    if (server->port_ <= 0) return fail("cannot tell the listening port");
    return server;
}

void LoopbackServer::serve(std::function<void(const std::string& reason)> onFailure) {
    std::shared_ptr<State> state = state_;
    auto report = [onFailure = std::move(onFailure)](const std::string& reason) {
        if (onFailure) onFailure(reason);
    };
    try {
        state->serving = std::thread([state, report] {
            while (!state->stopping) {
                platform::Accepted accepted =
                    platform::acceptWithDeadline(state->listener.get(), kAcceptPollMs);
                if (accepted.outcome == platform::AcceptOutcome::timeout) continue;
                if (accepted.outcome == platform::AcceptOutcome::failed) {
                    if (!state->stopping) report("the listener stopped accepting connections");
                    return;
                }
                {
                    std::unique_lock lock(state->mu);
                    state->idle.wait(lock, [&state] { return state->active < kMaxConnections; });
                    ++state->active;
                }
                // Shared by the task and its fallback (for a thread that
                // cannot start): each closes it before the count drops.
                auto connection =
                    std::make_shared<platform::OwnedSocket>(std::move(accepted.socket));
                auto finish = [state, connection] {
                    connection->reset();
                    std::lock_guard lock(state->mu);
                    --state->active;
                    state->idle.notify_all();
                };
                support::runInBackground(
                    "[Loopback] Connection",
                    [state, connection, finish] {
                        platform::Socket socket = connection->get();
                        LoopbackAnswer answer = answerConnection(*state, socket);
                        if (platform::sendAll(socket, answerBytes(answer))) drainInput(socket);
                        finish();
                    },
                    finish);
            }
        });
    } catch (const std::system_error& error) {
        report(std::string("cannot start serving: ") + error.what());
    }
}

void LoopbackServer::shutDown() {
    State& state = *state_;
    if (state.stopping.exchange(true)) return;
    if (state.serving.joinable()) state.serving.join();
    platform::closeListener(std::move(state.listener));
    // Requests in progress finish (each within its time limit).
    std::unique_lock lock(state.mu);
    state.idle.wait(lock, [&state] { return state.active == 0; });
}

namespace {

LoopbackAnswer answerConnection(LoopbackServer::State& state, platform::Socket socket) {
    auto deadline = std::chrono::steady_clock::now() + kRequestTimeLimit;
    auto msLeft = [deadline] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<int64_t>(left.count(), 0));
    };
    std::string bytes;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    while ((headEnd = bytes.find("\r\n\r\n")) == std::string::npos) {
        if (bytes.size() > kMaxHead) return plainAnswer(431);
        auto got = platform::receiveSome(socket, buffer, sizeof buffer, msLeft());
        if (!got || *got == 0) return plainAnswer(408);
        bytes.append(buffer, *got);
    }
    if (headEnd > kMaxHead) return plainAnswer(431);
    std::string_view head(bytes.data(), headEnd + 2);
    auto length = bodyLength(head);
    if (!length) return plainAnswer(413);
    // The body is read to its end and dropped: only the address's query counts.
    size_t bodyRead = bytes.size() - (headEnd + 4);
    while (bodyRead < *length) {
        auto got = platform::receiveSome(socket, buffer, sizeof buffer, msLeft());
        if (!got || *got == 0) return plainAnswer(408);
        bodyRead += *got;
    }

    // Request line: METHOD SP target SP version.
    std::string_view line = head.substr(0, head.find("\r\n"));
    size_t first = line.find(' ');
    size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (first == 0 || second == std::string_view::npos ||
        line.substr(second + 1).rfind("HTTP/1.", 0) != 0) {
        return plainAnswer(400);
    }
    std::string_view target = line.substr(first + 1, second - first - 1);
    size_t mark = target.find('?');
    std::string_view path = target.substr(0, mark);
    if (path != state.route) return plainAnswer(404);
    LoopbackRequest request{std::string(path), {}};
    if (mark != std::string_view::npos) request.query = parseQuery(target.substr(mark + 1));
    try {
        return state.handler(request);
    } catch (...) {
        return {500, "text/plain; charset=utf-8", "Error"};
    }
}

}  // namespace

}  // namespace net
