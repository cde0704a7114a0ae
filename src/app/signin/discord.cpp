#include "app/signin/discord.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "net/loopback_server.hpp"
#include "net/web_api.hpp"
#include "support/background.hpp"
#include "support/log.hpp"
#include "views/callback_page.hpp"

namespace app::signin {

namespace {

using support::Json;

constexpr auto kBrowserPause = std::chrono::milliseconds(100);
constexpr auto kShutdownDelay = std::chrono::seconds(2);
constexpr auto kExchangeTimeLimit = std::chrono::seconds(30);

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

net::LoopbackAnswer answerCallback(Channels& channels, const net::LoopbackRequest& request) {
    // The query carries the token and is never logged.
    logf("[DiscordLogin] Callback received: %s", request.path.c_str());
    std::string token = request.firstValue("token");
    std::string email = request.firstValue("email");
    std::string error = request.firstValue("error");
    net::LoopbackAnswer answer{200, "text/html; charset=utf-8", ""};
    if (!error.empty()) {
        logf("[DiscordLogin] Callback error parameter: %s", error.c_str());
        answer.body = views::CallbackFailurePage(error);
        channels.put(channels.result, CallbackResult{"", "", error});
    } else if (token.empty() || email.empty()) {
        logf("[DiscordLogin] Callback received but missing token/email/error");
        answer.body = "Login failed. Invalid token or email.";
    } else {
        logf("[DiscordLogin] Callback success for email: %s", email.c_str());
        answer.body = views::CallbackSuccessPage();
        channels.put(channels.result, CallbackResult{token, email, ""});
    }
    return answer;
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
void shutDownLater(std::shared_ptr<net::LoopbackServer> server) {
    support::runInBackground("[DiscordLogin] Server shut-down", [server] {
        logf("[DiscordLogin] Shutting down local server in 2 seconds...");
        std::this_thread::sleep_for(kShutdownDelay);
        server->shutDown();
        logf("[DiscordLogin] Local server shutdown complete");
    });
}

// An account from one element of the answer's "accounts", or nullopt when the
// element is not an object or a member has the wrong type: "id" must be a
// number within the signed 64-bit range (a fraction is cut off), "name" and
// "displayName" texts. Missing or null members read as 0 or "".
std::optional<Account> discordAccount(const Json& element) {
    if (!element.is_object()) return std::nullopt;
    Account account;
    const Json* id = support::findMemberIgnoreCase(element, "id");
    if (id != nullptr && !id->is_null()) {
        auto number = support::truncatedInteger(*id);
        if (!number) return std::nullopt;
        account.Id = *number;
    }
    if (!support::readOptionalMember(element, "name", account.Name) ||
        !support::readOptionalMember(element, "displayName", account.DisplayName)) {
        return std::nullopt;
    }
    return account;
}

}  // namespace

Result<std::optional<std::vector<Account>>> readDiscordAnswer(int status, std::string_view body) {
    auto object = recordValue(body);
    if (!object) return fail("Invalid server response");
    if (status != 200) {
        // An empty "error" would show the user a refusal without a word.
        const Json* error = support::findMemberIgnoreCase(*object, "error");
        bool given = error != nullptr && error->is_string() && !error->get<std::string>().empty();
        return fail(given ? error->get<std::string>() : "Login failed");
    }
    const Json* listed = support::findMemberIgnoreCase(*object, "accounts");
    if (listed == nullptr || !listed->is_array()) return std::optional<std::vector<Account>>();
    std::vector<Account> accounts;
    for (const Json& element : *listed) {
        if (auto account = discordAccount(element)) accounts.push_back(std::move(*account));
    }
    return std::optional(std::move(accounts));
}

Result<DiscordSignIn> discordLogin(const WebApi& api, std::chrono::milliseconds waitLimit,
                                   const std::function<void(const std::string&)>& openInBrowser) {
    logf("[DiscordLogin] Starting local HTTP server for callback...");
    // Shared with the server's handler and failure report, which may outlive this call.
    auto channels = std::make_shared<Channels>();
    auto server =
        net::LoopbackServer::listen("/callback", [channels](const net::LoopbackRequest& request) {
            return answerCallback(*channels, request);
        });
    if (!server) {
        logf("[DiscordLogin] Failed to listen on 127.0.0.1:0: %s", server.error().c_str());
        return fail("Could not start local server");
    }
    int port = (*server)->port();
    logf("[DiscordLogin] Local server listening on 127.0.0.1:%d", port);
    logf("[DiscordLogin] Starting HTTP server Serve()...");
    (*server)->serve([channels](const std::string& why) {
        logf("[DiscordLogin] HTTP server Serve() error: %s", why.c_str());
        channels->put(channels->serverError, why);
    });
    std::this_thread::sleep_for(kBrowserPause);

    std::string start =
        net::apiURL(api.config, "/auth/discord") + "?launcher_port=" + std::to_string(port);
    logf("[DiscordLogin] Opening browser with URL: %s", start.c_str());
    openInBrowser(start);

    logf("[DiscordLogin] Waiting for callback or timeout...");
    CallbackResult outcome = waitForOutcome(*channels, waitLimit);
    shutDownLater(std::move(*server));
    if (!outcome.Error.empty()) {
        logf("[DiscordLogin] Login process ended with error: %s", outcome.Error.c_str());
        return fail(outcome.Error);
    }
    logf("[DiscordLogin] Login process successful, proceeding to exchange token...");
    return loginWithDiscordToken(api, outcome.Token, outcome.Email);
}

Result<DiscordSignIn> loginWithDiscordToken(const WebApi& api, const std::string& token,
                                            const std::string& email) {
    Json members{{"token", token}, {"email", email}};
    addDeviceMembers(api.config, members);
    // Dumping replaces invalid UTF-8 and cannot fail, so there is no encoding failure.
    auto request = net::newApiRequest({.method = "POST",
                                       .url = net::apiURL(api.config, "/api/login/discord"),
                                       .body = support::dumpJson(members),
                                       .jsonBody = true,
                                       .timeLimit = kExchangeTimeLimit,
                                       .jar = &api.jar});
    if (!request) return fail("Failed to create request");
    auto answer = net::send(*request);
    if (!answer) return fail("Server unreachable");

    auto accounts = readDiscordAnswer(answer->status, completeBody(*answer));
    if (!accounts) return fail(accounts.error());
    return DiscordSignIn{email, std::move(*accounts)};
}

}  // namespace app::signin
