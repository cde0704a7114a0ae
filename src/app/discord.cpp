// Discord sign-in: a one-route HTTP server on a loopback port waits for the
// browser to come back from the web site with a token, which is then
// exchanged at the web API for a session.
#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app.hpp"
#include "app/signin.hpp"
#include "net/web_api.hpp"
#include "support/log.hpp"
#include "views/callback_page.hpp"

namespace app {

namespace {

using ResultMap = std::map<std::string, std::string>;

constexpr auto kBrowserPause = std::chrono::milliseconds(100);
constexpr auto kShutdownDelay = std::chrono::seconds(2);
constexpr auto kExchangeTimeLimit = std::chrono::seconds(30);

ResultMap failure(std::string message) {
    return {{"status", "error"}, {"message", std::move(message)}};
}

// Either Error holds why the sign-in failed, or Token and Email are both set.
struct CallbackResult {
    std::string Token;
    std::string Email;
    std::string Error;
};

// The hand-over and server-failure channels, one slot each. A put never
// waits: a value that finds its slot taken is dropped, so surplus callbacks
// cannot hold up the server's shut-down.
struct Channels {
    std::mutex mu;
    std::condition_variable arrived;
    std::optional<CallbackResult> result;    // under mu
    std::optional<std::string> serverError;  // under mu

    template <typename T>
    void put(std::optional<T>& slot, T value) {
        {
            std::lock_guard lock(mu);
            if (slot) return;
            slot = std::move(value);
        }
        arrived.notify_all();
    }
};

// One call's loopback server; shared by the call, its serving task and its
// shut-down task, and gone when the last of them ends.
struct CallbackServer {
    httplib::Server http;
    Channels channels;
    std::thread serving;
    std::atomic<bool> stopping{false};  // the shut-down has begun
    std::atomic<bool> served{false};    // the serving task has returned
};

// The query parameters of the request target only (a form body is not read).
httplib::Params queryOf(const httplib::Request& req) {
    httplib::Params params;
    size_t mark = req.target.find('?');
    if (mark != std::string::npos)
        httplib::detail::parse_query_text(req.target.substr(mark + 1), params);
    return params;
}

// The first value of `name`, or "" when absent.
std::string firstValue(const httplib::Params& params, const std::string& name) {
    auto found = params.lower_bound(name);
    return found != params.end() && found->first == name ? found->second : "";
}

void answerCallback(Channels& channels, const httplib::Request& req, httplib::Response& res) {
    // The query carries the token and is never logged.
    logf("[DiscordLogin] Callback received: %s", req.path.c_str());
    httplib::Params query = queryOf(req);
    std::string token = firstValue(query, "token");
    std::string email = firstValue(query, "email");
    std::string error = firstValue(query, "error");
    const char* html = "text/html; charset=utf-8";
    res.status = 200;
    if (!error.empty()) {
        logf("[DiscordLogin] Callback error parameter: %s", error.c_str());
        res.set_content(views::CallbackFailurePage(error), html);
        channels.put(channels.result, CallbackResult{"", "", error});
    } else if (token.empty() || email.empty()) {
        logf("[DiscordLogin] Callback received but missing token/email/error");
        res.set_content("Login failed. Invalid token or email.", html);
    } else {
        logf("[DiscordLogin] Callback success for email: %s", email.c_str());
        res.set_content(views::CallbackSuccessPage(), html);
        channels.put(channels.result, CallbackResult{token, email, ""});
    }
}

void addCallbackRoute(CallbackServer& server) {
    Channels& channels = server.channels;
    auto handler = [&channels](const httplib::Request& req, httplib::Response& res) {
        answerCallback(channels, req, res);
    };
    server.http.Get("/callback", handler);
    server.http.Post("/callback", handler);
    server.http.Put("/callback", handler);
    server.http.Patch("/callback", handler);
    server.http.Delete("/callback", handler);
    server.http.Options("/callback", handler);
    // One answer per connection: no idle browser connection outlives the wait.
    server.http.set_keep_alive_max_count(1);
}

void startServing(CallbackServer& server) {
    server.serving = std::thread([&server] {
        logf("[DiscordLogin] Starting HTTP server Serve()...");
        bool clean = server.http.listen_after_bind();
        server.served = true;
        if (!clean && !server.stopping) {
            std::string why = "the listener stopped accepting connections";
            logf("[DiscordLogin] HTTP server Serve() error: %s", why.c_str());
            server.channels.put(server.channels.serverError, why);
        }
    });
}

// Waits up to `limit` for a callback result or a server failure.
CallbackResult waitForOutcome(Channels& channels, std::chrono::milliseconds limit) {
    std::optional<CallbackResult> result;
    std::optional<std::string> serverError;
    {
        std::unique_lock lock(channels.mu);
        channels.arrived.wait_for(lock, limit, [&channels] {
            return channels.result.has_value() || channels.serverError.has_value();
        });
        result = channels.result;
        serverError = channels.serverError;
    }
    if (result) {
        logf("[DiscordLogin] Received data from callback channel");
        return *result;
    }
    if (serverError) {
        logf("[DiscordLogin] Received server error: %s", serverError->c_str());
        return {"", "", "Local server error: " + *serverError};
    }
    logf("[DiscordLogin] Timeout after 5 minutes waiting for callback");
    return {"", "", "Login timeout"};
}

// Stops the server two seconds from now on a task of its own, letting
// requests in progress finish.
void shutDownLater(std::shared_ptr<CallbackServer> server) {
    std::thread([server] {
        logf("[DiscordLogin] Shutting down local server in 2 seconds...");
        std::this_thread::sleep_for(kShutdownDelay);
        server->stopping = true;
        // stop() acts only on a running server: let the serving task get there first.
        while (!server->http.is_running() && !server->served) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        server->http.stop();
        server->serving.join();
        logf("[DiscordLogin] Local server shutdown complete");
    }).detach();
}

// An account from one element of the answer's "accounts", or nullopt when the
// element is not an object or a member has the wrong type: "id" must be a
// number within the signed 64-bit range (a fraction is cut off), "name" and
// "displayName" texts. Missing or null members read as 0 or "".
std::optional<Account> discordAccount(const Json& element) {
    if (!element.is_object()) return std::nullopt;
    Account account;
    auto id = element.find("id");
    if (id != element.end() && !id->is_null()) {
        if (id->is_number_float()) {
            double value = id->get<double>();
            if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
                return std::nullopt;
            }
            account.Id = static_cast<int64_t>(value);
        } else if (id->is_number_unsigned()) {
            if (id->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                return std::nullopt;
            }
            account.Id = id->get<int64_t>();
        } else if (id->is_number_integer()) {
            account.Id = id->get<int64_t>();
        } else {
            return std::nullopt;
        }
    }
    if (!support::readOptionalMember(element, "name", account.Name) ||
        !support::readOptionalMember(element, "displayName", account.DisplayName)) {
        return std::nullopt;
    }
    return account;
}

}  // namespace

}  // namespace app

std::map<std::string, std::string> App::DiscordLogin() {
    logf("[DiscordLogin] Starting local HTTP server for callback...");
    auto server = std::make_shared<app::CallbackServer>();
    app::addCallbackRoute(*server);
    int port = server->http.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        logf("[DiscordLogin] Failed to listen on 127.0.0.1:0: %s", std::strerror(errno));
        return app::failure("Could not start local server");
    }
    logf("[DiscordLogin] Local server listening on 127.0.0.1:%d", port);
    app::startServing(*server);
    std::this_thread::sleep_for(app::kBrowserPause);

    std::string start =
        net::apiURL(Config, "/auth/discord") + "?launcher_port=" + std::to_string(port);
    logf("[DiscordLogin] Opening browser with URL: %s", start.c_str());
    if (const shell::Window* w = window()) w->openInBrowser(start);

    logf("[DiscordLogin] Waiting for callback or timeout...");
    app::CallbackResult outcome = app::waitForOutcome(server->channels, discordWaitLimit);
    app::shutDownLater(std::move(server));
    if (!outcome.Error.empty()) {
        logf("[DiscordLogin] Login process ended with error: %s", outcome.Error.c_str());
        return app::failure(outcome.Error);
    }
    logf("[DiscordLogin] Login process successful, proceeding to exchange token...");
    return loginWithDiscordToken(outcome.Token, outcome.Email);
}

std::map<std::string, std::string> App::loginWithDiscordToken(const std::string& token,
                                                              const std::string& email) {
    Json members{{"token", token}, {"email", email}};
    members["hwid"] = getHWID();
    members["ip"] = getPublicIPv4();
    members["ipv6"] = getPublicIPv6();
    // Dumping replaces invalid UTF-8 and cannot fail, so there is no encoding failure.
    auto request = net::newRequest("POST", net::apiURL(Config, "/api/login/discord"),
                                   support::dumpJson(members));
    if (!request) return app::failure("Failed to create request");
    net::setHeaders(*request);
    net::setHeader(*request, "Content-Type", "application/json");
    request->timeLimit = app::kExchangeTimeLimit;
    request->jar = &jar;
    auto answer = net::send(*request);
    if (!answer) return app::failure("Server unreachable");

    auto object = app::recordValue(app::completeBody(*answer));
    if (!object) return app::failure("Invalid server response");
    if (answer->status != 200) {
        auto error = object->find("error");
        bool given = error != object->end() && error->is_string();
        return app::failure(given ? error->get<std::string>() : "Login failed");
    }

    loggedIn.store(true);
    {
        std::lock_guard lock(mu);
        userEmail = email;
        userPassword.clear();
    }
    // Without an "accounts" array the linked accounts stay, and the first is chosen again.
    std::vector<Account> accounts = readLocked(*this, linkedAccounts);
    if (auto listed = object->find("accounts"); listed != object->end() && listed->is_array()) {
        accounts.clear();
        for (const Json& element : *listed) {
            if (auto account = app::discordAccount(element))
                accounts.push_back(std::move(*account));
        }
    }
    app::replaceAccounts(*this, std::move(accounts));
    updateUI();
    tasks.run("[REPAIR] Client check", [this] { RepairClient(false); });
    return {{"status", "success"}};
}
