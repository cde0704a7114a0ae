#include "net/loopback_server.hpp"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace net {

struct LoopbackServer::State {
    httplib::Server http;
    std::thread serving;
    std::atomic<bool> stopping{false};  // the shut-down has begun
    std::atomic<bool> served{false};    // the serving thread has returned
};

namespace {

LoopbackRequest requestOf(const httplib::Request& req) {
    LoopbackRequest request{req.path, {}};
    size_t mark = req.target.find('?');
    if (mark != std::string::npos)
        httplib::detail::parse_query_text(req.target.substr(mark + 1), request.query);
    return request;
}

}  // namespace

std::string LoopbackRequest::firstValue(const std::string& name) const {
    auto found = query.lower_bound(name);
    return found != query.end() && found->first == name ? found->second : "";
}

LoopbackServer::LoopbackServer() : state_(std::make_unique<State>()) {}

LoopbackServer::~LoopbackServer() {
    shutDown();
}

Result<std::shared_ptr<LoopbackServer>> LoopbackServer::listen(const std::string& path,
                                                               LoopbackHandler handler) {
    std::shared_ptr<LoopbackServer> server(new LoopbackServer());
    httplib::Server& http = server->state_->http;
    auto route = [handler = std::move(handler)](const httplib::Request& req,
                                                httplib::Response& res) {
        LoopbackAnswer answer = handler(requestOf(req));
        res.status = answer.status;
        res.set_content(answer.body, answer.contentType);
    };
    http.Get(path, route);
    http.Post(path, route);
    http.Put(path, route);
    http.Patch(path, route);
    http.Delete(path, route);
    http.Options(path, route);
    // One answer per connection: no idle browser connection outlives the server's use.
    http.set_keep_alive_max_count(1);
    server->port_ = http.bind_to_any_port("127.0.0.1");
    if (server->port_ <= 0) return fail(std::strerror(errno));
    return server;
}

void LoopbackServer::serve(std::function<void(const std::string& reason)> onFailure) {
    State& state = *state_;
    auto report = [onFailure = std::move(onFailure)](const std::string& reason) {
        if (onFailure) onFailure(reason);
    };
    try {
        state.serving = std::thread([&state, report] {
            bool clean = state.http.listen_after_bind();
            state.served = true;
            if (!clean && !state.stopping) report("the listener stopped accepting connections");
        });
    } catch (const std::system_error& error) {
        report(std::string("cannot start serving: ") + error.what());
    }
}

void LoopbackServer::shutDown() {
    State& state = *state_;
    if (state.stopping.exchange(true)) return;
    if (state.serving.joinable()) {
        // stop() acts only on a running server: let the serving thread get there first.
        while (!state.http.is_running() && !state.served) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.http.stop();
        state.serving.join();
    }
}

}  // namespace net
