#include "testlib/http_server.hpp"

#include <chrono>

namespace testing_support {

HttpServer::HttpServer() {
    // Idle keep-alive connections must not hold up the stop at the end of a test.
    server_.set_keep_alive_timeout(1);
}

HttpServer::~HttpServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void HttpServer::start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return;  // requests to url() then fail to connect
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only takes effect once the server runs.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string HttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace testing_support
