#pragma once
// Discord sign-in: a one-route HTTP server on a loopback port waits for the
// system browser to come back from the web site with a token, which is then
// exchanged at the web API for a session. Callable from any thread.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/signin/signin.hpp"
#include "support/result.hpp"

namespace app::signin {

// An accepted Discord sign-in: the account's e-mail address, and the accounts
// of the answer (nullopt when it listed none).
struct DiscordSignIn {
    std::string email;
    std::optional<std::vector<Account>> accounts;
};

// Opens "/auth/discord?launcher_port=PORT" of the web site through
// `openInBrowser`, waits up to `waitLimit` for the browser's callback on that
// loopback port, then exchanges its token (loginWithDiscordToken). Blocks the
// calling thread for the wait and the exchange. Fails with the message for
// the page ("Could not start local server", "Login timeout", "Local server
// error: ...", the callback's error, or the exchange's failure).
Result<DiscordSignIn> discordLogin(const WebApi& api, std::chrono::milliseconds waitLimit,
                                   const std::function<void(const std::string&)>& openInBrowser);

// Exchanges the callback's token and e-mail address at "/api/login/discord"
// (30 s limit); the session's cookies go to the api's store. Fails with the
// message for the page ("Failed to create request", "Server unreachable", or
// what readDiscordAnswer gives). Blocks for the identity, the address lookups
// and the request.
Result<DiscordSignIn> loginWithDiscordToken(const WebApi& api, const std::string& token,
                                            const std::string& email);

// The answer of the Discord exchange, read as its first JSON value, which must
// be an object (or null), whatever the status; names match without regard to
// case. Status 200: the accounts of its "accounts" array, skipping elements
// that are not objects or whose members have the wrong type, or nullopt when
// there is no such array. Other statuses, and a body that is no object: the
// failure text for the user ("Invalid server response", the answer's "error"
// text, else "Login failed").
Result<std::optional<std::vector<Account>>> readDiscordAnswer(int status, std::string_view body);

}  // namespace app::signin
