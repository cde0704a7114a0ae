/*
 * Gets a game login token from the web API for the chosen account and starts the client session
 * with it, and also ends the game's processes and opens its settings tool. tokenForLaunch wraps
 * getGameLoginToken, which sends a JSON POST with the cookie jar and reads a 200 reply through
 * readTokenReply; any other status becomes an error text. startSession appends the device identity
 * to the token before passing it to the session-start handler. Outcomes come back as Result values
 * or a toast, with no shared state.
 */
#include "app/launch/launch.hpp"

#include <filesystem>

#include "app/signin/identity.hpp"
#include "app/signin/signin.hpp"
#include "handlers/session_start.hpp"
#include "handlers/shell_execute.hpp"
#include "net/http.hpp"
#include "net/web_api.hpp"
#include "platform/process/process.hpp"
#include "support/log.hpp"
#include "support/utf8_path.hpp"

namespace app::launch {

Result<std::string> readTokenReply(std::string_view body) {
    auto reply = signin::recordValue(body);
    if (!reply) return fail("invalid JSON in the token reply");
    std::string token;
    // A missing or null "token" leaves the text empty and still succeeds, so a 200 reply of {}
    // gives an empty token, not an error.
    if (!support::readOptionalMember(*reply, "token", token)) {
        return fail("token in the reply is not a text");
    }
    return token;
}

Result<std::string> getGameLoginToken(const config::Config& config, net::CookieJar& jar,
                                      const std::string& accountName) {
    // The body is the single member {"account_name": accountName}.
    std::string body = support::dumpJson(support::Json{{"account_name", accountName}});
    auto request = net::newApiRequest({.method = "POST",
                                       .url = net::apiURL(config, "/api/game/generate-token"),
                                       .body = body,
                                       .jsonBody = true,
                                       .timeLimit = std::chrono::seconds(10),
                                       .jar = &jar});
    if (!request) return fail(request.error());

    auto response = net::send(*request);
    if (!response) return fail(response.error());
    if (response->status == 200) {
        // A 200 whose body could not be read in full fails with that read error, before any
        // parsing.
        if (!response->bodyError.empty()) return fail(response->bodyError);
        return readTokenReply(response->body);
    }
    // Other answers: an object of texts whose "error" is the message, if any.
    auto reply = response->bodyError.empty() ? signin::recordValue(response->body) : std::nullopt;
    // The "error" key is matched regardless of case; a non-text value falls through to the generic
    // message.
    const support::Json* error = reply ? support::findMemberIgnoreCase(*reply, "error") : nullptr;
    if (error != nullptr && error->is_string()) return fail(error->get<std::string>());
    // For example, a 503 with no usable "error" gives "server error (503)".
    return fail("server error (" + std::to_string(response->status) + ")");
}

Result<std::string> tokenForLaunch(const config::Config& config, net::CookieJar& jar,
                                   const std::optional<model::Account>& account) {
    // Nothing is sent without an account.
    if (!account) return fail("Please select a game account first");
    auto token = getGameLoginToken(config, jar, account->Name);
    // For example, "Failed to get login token: server error (500)".
    if (!token) return fail("Failed to get login token: " + token.error());
    return token;
}

void startSession(const std::string& token, const std::string& accountName,
                  const std::string& gamePath, int64_t language) {
    // For example, token "abc" and identity "H1" give "abc:H1".
    std::string loginToken = token + ":" + signin::getHWID();
    handlers::OpenDuskvale({}, loginToken, accountName, gamePath, language);
}

model::Toast killGameProcesses() {
    logf("[App] Killing game processes...");
    // The client first, then the game's launcher, each with its descendants.
    platform::killProcessTree("DuskvaleClientX.exe");
    // Runs only after the client's tree has been ended.
    platform::killProcessTree("DuskvaleLauncher.exe");
    return {"Game processes terminated", model::ToastType::success};
}

void openSettingsTool(const std::string& gamePath) {
    // Joined as a path so the folder name keeps its encoding, then turned back into UTF-8 text for
    // the shell call.
    std::string tool = support::utf8Text(support::utf8Path(gamePath) / "DuskConfig.exe");
    // Nothing is shown when the tool is missing or refuses to start.
    (void)handlers::ShellExecute(nullptr, "open", tool, "", gamePath, 1);
}

}  // namespace app::launch
