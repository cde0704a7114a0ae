#pragma once
// Game launch: the game login token for the chosen account, the session start
// of the game client, the end of the game's processes and its settings tool.
// Nothing here knows the application object; what the user is told comes
// back as values. Callable from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "model/records.hpp"
#include "net/cookie_jar.hpp"
#include "support/result.hpp"

namespace app::launch {

// The game login token for `accountName` from the web API, with the session
// cookies of `jar` and a 10 s limit; the error text when the request fails or
// the web API refuses ("server error (%d)" when it says no more). Blocks.
Result<std::string> getGameLoginToken(const config::Config& config, net::CookieJar& jar,
                                      const std::string& accountName);

// The token a launch of `account` starts the client with, or the text of the
// error toast: "Please select a game account first" without an account
// (nothing is sent), else "Failed to get login token: " and the reason.
Result<std::string> tokenForLaunch(const config::Config& config, net::CookieJar& jar,
                                   const std::optional<model::Account>& account);

// Starts the game client from `gamePath` with a session whose login token is
// `token`, a colon and the device identity, for `accountName` in language
// `language`. Blocks for the identity and the session start; failures are
// only logged.
void startSession(const std::string& token, const std::string& accountName,
                  const std::string& gamePath, int64_t language);

// Ends the game client, then the game's launcher, each with its child
// processes, and answers the toast to show, which is the same whatever was
// found. Blocks until both are ended.
model::Toast killGameProcesses();

// Opens the game's settings tool "DuskConfig.exe" of `gamePath`, in that
// folder; nothing happens when it is missing or refuses to start.
void openSettingsTool(const std::string& gamePath);

// The game login token of a 200 reply, read as a stream decoder reads it: the
// first JSON value, an object or null (what follows it is ignored); `token`
// matched without regard to case, "" when absent or null. An error when the
// body does not start with such a value or `token` is not a text.
Result<std::string> readTokenReply(std::string_view body);

}  // namespace app::launch
