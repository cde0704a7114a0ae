#pragma once
// An in-process HTTP server on 127.0.0.1 for tests: routes are added to
// server() before start(); it listens on a free port until the end of scope.
#include <httplib.h>

#include <string>
#include <string_view>
#include <thread>

namespace testing_support {

class HttpServer {
public:
    HttpServer();
    ~HttpServer();  // stops listening and waits for the server thread
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    httplib::Server& server() { return server_; }
    // Binds a free port and starts serving; returns once requests are accepted.
    void start();
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by `path`.
    std::string url(std::string_view path = "") const;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace testing_support
