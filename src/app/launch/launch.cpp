// Launch, stop and settings tool: the game login token, the background
// session start, ending the game's processes and opening its settings tool.
#include <exception>
#include <filesystem>

#include "app/app.hpp"
#include "handlers/session_start.hpp"
#include "handlers/shell_execute.hpp"
#include "net/http.hpp"
#include "net/web_api.hpp"
#include "platform/process.hpp"
#include "support/log.hpp"

namespace {

void pushToast(App& app, const std::string& message, const char* type) {
    if (const shell::Window* window = app.window()) {
        window->emit("pushToast", Json{{"message", message}, {"type", type}});
    }
}

// The game login token of a 200 reply: `token` (matched without regard to
// case), "" when absent or null; an error when the body is not such an object.
Result<std::string> tokenOf(const std::string& body) {
    auto reply = support::parseJson(body);
    if (!reply || !reply->is_object()) return fail("invalid JSON in the token reply");
    const Json* token = support::findMemberIgnoreCase(*reply, "token");
    if (token == nullptr || token->is_null()) return std::string();
    if (!token->is_string()) return fail("token in the reply is not a text");
    return token->get<std::string>();
}

}  // namespace

Result<std::string> App::getGameLoginToken(const std::string& accountName) {
    std::string body = support::dumpJson(Json{{"account_name", accountName}});
    auto request = net::newApiRequest({.method = "POST",
                                       .url = net::apiURL(Config, "/api/game/generate-token"),
                                       .body = body,
                                       .jsonBody = true,
                                       .timeLimit = std::chrono::seconds(10),
                                       .jar = &jar});
    if (!request) return fail(request.error());

    auto response = net::send(*request);
    if (!response) return fail(response.error());
    if (response->status == 200) {
        if (!response->bodyError.empty()) return fail(response->bodyError);
        return tokenOf(response->body);
    }
    // Other answers: an object of texts whose "error" is the message, if any.
    auto reply = support::parseJson(response->body);
    if (auto message = reply ? support::stringMember(*reply, "error") : std::nullopt) {
        return fail(*message);
    }
    return fail("server error (" + std::to_string(response->status) + ")");
}

void App::LaunchGame() {
    std::optional<Account> account = readLocked(*this, selectedAccount);
    if (!account) {
        pushToast(*this, "Please select a game account first", "error");
        return;
    }
    auto token = getGameLoginToken(account->Name);
    if (!token) {
        pushToast(*this, "Failed to get login token: " + token.error(), "error");
        return;
    }
    tasks.run("[Launcher] Session start", [this, token = *token, name = account->Name] {
        std::string loginToken = token + ":" + getHWID();
        handlers::OpenDuskvale({}, loginToken, name, readLocked(*this, gamePath), language.load());
    });
}

void App::KillProcesses() {
    logf("[App] Killing game processes...");
    // The client first, then the game's launcher, each with its descendants.
    platform::killProcessTree("DuskvaleClientX.exe");
    platform::killProcessTree("DuskvaleLauncher.exe");
    pushToast(*this, "Game processes terminated", "success");
}

void App::OpenSettings() {
    std::string folder = readLocked(*this, gamePath);
    std::string tool = (std::filesystem::path(folder) / "DuskConfig.exe").string();
    // Nothing is shown when the tool is missing or refuses to start.
    (void)handlers::ShellExecute(nullptr, "open", tool, "", folder, 1);
}
