#include "net/loopback_server.hpp"

#include <atomic>
#include <system_error>
#include <thread>

#include "support/background.hpp"

namespace net {

namespace {

// Everything before the body: request line and header fields. A browser's
// callback request needs about 1 KiB.
constexpr size_t kMaxHead = 16 * 1024;
// A declared body is read (and dropped) up to this size; the route reads only
// the address's query.
constexpr size_t kMaxBody = 16 * 1024;
// Connections served at once; a newer one shuts the oldest down.
constexpr size_t kMaxConnections = 8;
// Everything a connection does must be done within this time.
constexpr auto kConnectionTimeLimit = std::chrono::seconds(10);
constexpr int kAcceptPollMs = 100;

}  // namespace

struct LoopbackServer::State {
    LoopbackRoutes routes;
    platform::OwnedSocket listener;
    std::thread serving;
    std::atomic<bool> stopping{false};
    ConnectionSlots slots{kMaxConnections};
};

namespace {

// Reads one request and answers it, all before `deadline`.
LoopbackAnswer answerRequest(LoopbackServer::State& state, platform::Socket socket,
                             ServerClock::time_point deadline) {
    ReceivedHead received = receiveHead(socket, kMaxHead, deadline);
    if (received.refusal != 0) return plainAnswer(received.refusal);
    const HttpHead& head = received.head;
    auto length = declaredBodyLength(head, kMaxBody);
    if (!length) return plainAnswer(413);
    // The body is read to its end and dropped: only the address's query counts.
    if (!receiveBody(socket, std::move(received.rest), *length, deadline)) return plainAnswer(408);
    auto route = state.routes.find(head.path);
    if (route == state.routes.end()) return plainAnswer(404);
    // A browser coming back follows a link or a redirect: a GET.
    if (head.method != "GET") {
        LoopbackAnswer refused = plainAnswer(405);
        refused.headers.emplace_back("Allow", "GET");
        return refused;
    }
    LoopbackRequest request{head.path, parseQuery(head.query), head.fields};
    try {
        return route->second(request);
    } catch (...) {
        return plainAnswer(500);
    }
}

// Serves one connection to its end and closes it.
void serveConnection(LoopbackServer::State& state, platform::Socket socket, uint64_t slot) {
    auto deadline = ServerClock::now() + kConnectionTimeLimit;
    LoopbackAnswer answer = answerRequest(state, socket, deadline);
    if (platform::sendAll(socket, answerBytes(answer), msUntil(deadline))) {
        drainInput(socket, deadline);
    }
    state.slots.release(slot);
    platform::closeSocket(socket);
}

}  // namespace

std::string LoopbackRequest::firstValue(const std::string& name) const {
    return net::firstValue(query, name);
}

LoopbackServer::LoopbackServer() : state_(std::make_shared<State>()) {}

LoopbackServer::~LoopbackServer() {
    shutDown();
}

Result<std::shared_ptr<LoopbackServer>> LoopbackServer::listen() {
    std::shared_ptr<LoopbackServer> server(new LoopbackServer());
    auto listener = platform::listenLoopback(0);
    if (!listener) return fail(listener.error());
    server->port_ = platform::boundPort(listener->get());
    server->state_->listener = std::move(*listener);
    if (server->port_ <= 0) return fail("cannot tell the listening port");
    return server;
}

void LoopbackServer::serve(LoopbackRoutes routes,
                           std::function<void(const std::string& reason)> onFailure) {
    std::shared_ptr<State> state = state_;
    state->routes = std::move(routes);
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
                platform::Socket socket = accepted.socket.release();
                uint64_t slot = state->slots.take(socket);
                support::runInBackground(
                    "[Loopback] Connection",
                    [state, socket, slot] { serveConnection(*state, socket, slot); },
                    [state, socket, slot] {
                        state->slots.release(slot);
                        platform::closeSocket(socket);
                    });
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
    // Connections in progress finish, each within its time limit.
    state.slots.waitUntilReleased();
}

}  // namespace net
