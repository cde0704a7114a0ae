/*
 * Registers the sign-in, cookie echo and address echo routes on an HttpServer and starts it. Both
 * sign-in routes share one handler: it records the request, waits on a condition variable while
 * hang_ is set, then replies with the status, body and optional cookie last given to answer().
 * config() and newApp() point a loaded configuration at this server.
 */
#include "testlib/fake_web_api.hpp"

#include <chrono>

namespace testing_support {

FakeWebApi::FakeWebApi() {
    auto signIn = [this](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mu_);
        seen_.push_back({req.path, req.headers, req.body});
        // The wait releases mu_ while it blocks, so answer(), release() and seen() still run;
        // after 10 seconds the answer goes out even if hang_ is still set.
        released_.wait_for(lock, std::chrono::seconds(10), [this] { return !hang_; });
        res.status = status_;
        if (!cookie_.empty()) res.set_header("Set-Cookie", cookie_);
        res.set_content(body_, "application/json");
    };
    http_.server().Post("/api/login", signIn);
    http_.server().Post("/api/login/discord", signIn);
    http_.server().Get("/api/cookies", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    http_.server().Get("/ip4", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("198.51.100.4\n", "text/plain");
    });
    http_.server().Get("/ip6", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("2001:db8::6\n", "text/plain");
    });
    http_.start();
}

FakeWebApi::~FakeWebApi() {
    // Releasing here, before any member is destroyed, lets http_ stop without a handler left
    // waiting.
    release();
}

void FakeWebApi::answer(int status, std::string body, std::string cookie) {
    std::lock_guard lock(mu_);
    status_ = status;
    body_ = std::move(body);
    cookie_ = std::move(cookie);
}

void FakeWebApi::hang() {
    std::lock_guard lock(mu_);
    hang_ = true;
}

void FakeWebApi::release() {
    {
        std::lock_guard lock(mu_);
        hang_ = false;
    }
    released_.notify_all();
}

std::vector<SeenRequest> FakeWebApi::seen() {
    std::lock_guard lock(mu_);
    return seen_;
}

config::Config FakeWebApi::config() const {
    // Starts from config::Load(), so every field not overridden below comes from that.
    config::Config config = config::Load();
    config.BaseURL = url("/");
    config.IPv4EchoURL = url("/ip4");
    config.IPv6EchoURL = url("/ip6");
    config.LauncherSecret = "test-secret";
    return config;
}

std::unique_ptr<app::App> FakeWebApi::newApp(app::Options options) const {
    options.config = config();
    return app::NewApp(std::move(options));
}

}  // namespace testing_support
