// The web site's Discord page, which stands in for Discord's authorisation and
// sends the browser back to the launcher's loopback callback, and the web API's
// "/api/login/discord", which accepts each token that page handed out once.
#include <cstdio>
#include <cstdlib>

#include "state.hpp"
#include "support/random.hpp"
#include "views/html.hpp"

namespace devserver {

namespace {

// The page signs in as the first demo user.
constexpr int kDemoUser = 0;

// The launcher's port from "launcher_port", or 0 when it is not one.
int launcherPort(const httplib::Request& req) {
    std::string text = req.get_param_value("launcher_port");
    char* end = nullptr;
    long port = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || port < 1 || port > 65535) return 0;
    return static_cast<int>(port);
}

void discordPage(State& state, const httplib::Request& req, httplib::Response& res) {
    int port = launcherPort(req);
    if (port == 0) {
        res.status = 400;
        res.set_content("launcher_port must be a port number", "text/plain; charset=utf-8");
        return;
    }
    const DemoUser& user = state.users.at(kDemoUser);
    std::string token = support::randomHex(24).valueOr("");
    {
        std::lock_guard lock(state.mu);
        state.discordTokens[token] = user.email;
    }
    std::string callback = "http://127.0.0.1:" + std::to_string(port) + "/callback?";
    std::string proceed =
        callback + "token=" + token + "&email=" + httplib::detail::encode_query_param(user.email);
    std::string cancel = callback + "error=" +
                         httplib::detail::encode_query_param("Discord authorization cancelled");
    res.set_content(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in with Discord</title>"
        "</head><body style=\"font-family: sans-serif; text-align: center; padding-top: 50px;\">"
        "<h1>Sign in with Discord</h1><p>The local service signs you in as " +
            views::escapeHtml(user.email) + ".</p><p><a id=\"continue\" href=\"" +
            views::escapeHtml(proceed) + "\">Continue</a> &middot; <a id=\"cancel\" href=\"" +
            views::escapeHtml(cancel) + "\">Cancel</a></p></body></html>",
        "text/html; charset=utf-8");
}

void discordLogin(State& state, const httplib::Request& req, httplib::Response& res) {
    auto body = support::parseJson(req.body);
    if (!body || !body->is_object()) {
        replyJson(res, 400, {{"error", "Bad request"}});
        return;
    }
    std::string token = textMember(*body, "token");
    std::string email = textMember(*body, "email");
    bool valid = false;
    {
        std::lock_guard lock(state.mu);
        auto found = state.discordTokens.find(token);
        if (found != state.discordTokens.end()) {
            valid = found->second == email;
            state.discordTokens.erase(found);  // a token is good for one try only
        }
    }
    const DemoUser* user = valid ? findUser(state, email) : nullptr;
    if (user == nullptr) {
        std::printf("[devserver] discord login refused\n");
        replyJson(res, 401, {{"error", "Invalid or expired Discord token"}});
        return;
    }
    answerSignedIn(state, *user, res);
}

}  // namespace

void addDiscordRoutes(httplib::Server& server, State& state) {
    server.Get("/auth/discord", [&state](const httplib::Request& req, httplib::Response& res) {
        discordPage(state, req, res);
    });
    server.Post("/api/login/discord",
                [&state](const httplib::Request& req, httplib::Response& res) {
                    discordLogin(state, req, res);
                });
}

}  // namespace devserver
