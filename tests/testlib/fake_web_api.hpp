#pragma once
// A stand-in for the web API's sign-in routes, "/api/login" and
// "/api/login/discord", each answering what the test sets and recording what
// it was sent; "/api/cookies", which echoes the cookies it receives; and the
// two public address echo services.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "config/config.hpp"
#include "testlib/http_server.hpp"

namespace testing_support {

struct SeenRequest {
    std::string path;
    httplib::Headers headers;
    std::string body;
};

class FakeWebApi {
public:
    FakeWebApi();
    ~FakeWebApi();  // releases a held answer first

    // The answer of both sign-in routes from now on; by default 200 with one account "five".
    void answer(int status, std::string body, std::string cookie = "");
    // Holds every sign-in answer until release() (at most 10 seconds).
    void hang();
    void release();
    std::vector<SeenRequest> seen();
    std::string url(std::string_view path = "") const { return http_.url(path); }
    // A launcher configuration that talks to this server: the web API at its
    // address with a trailing "/", the echo services and a signing key.
    config::Config config() const;
    // A new App with that configuration and the other members of `options`.
    std::unique_ptr<app::App> newApp(app::Options options = {}) const;

private:
    std::mutex mu_;
    std::condition_variable released_;
    bool hang_ = false;
    int status_ = 200;
    std::string body_ = R"({"accounts":[{"id":5,"name":"five","displayName":"Five"}]})";
    std::string cookie_;
    std::vector<SeenRequest> seen_;
    HttpServer http_;  // last: stops serving before what its handlers use goes
};

}  // namespace testing_support
