// Launch, stop and settings tool: the game login token, the background
// session start, ending the game's processes and opening its settings tool.
#include <exception>
#include <filesystem>

#include "app/launch/launch.hpp"
#include "app/signin/signin.hpp"
#include "handlers/session_start.hpp"
#include "handlers/shell_execute.hpp"
#include "net/http.hpp"
#include "net/web_api.hpp"
#include "platform/process/process.hpp"
#include "support/log.hpp"
#include "support/utf8_path.hpp"

namespace {

void pushToast(App& app, const std::string& message, const char* type) {
    if (const shell::Window* window = app.window()) {
        window->emit("pushToast", Json{{"message", message}, {"type", type}});
    }
}

}  // namespace

namespace app {

Result<std::string> readTokenReply(std::string_view body) {
    auto reply = recordValue(body);
    if (!reply) return fail("invalid JSON in the token reply");
    std::string token;
    if (!support::readOptionalMember(*reply, "token", token)) {
        return fail("token in the reply is not a text");
    }
    return token;
}

}  // namespace app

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
        return app::readTokenReply(response->body);
    }
    // Other answers: an object of texts whose "error" is the message, if any.
    auto reply = response->bodyError.empty() ? app::recordValue(response->body) : std::nullopt;
    const Json* error = reply ? support::findMemberIgnoreCase(*reply, "error") : nullptr;
    if (error != nullptr && error->is_string()) return fail(error->get<std::string>());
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
        auto started = handlers::OpenDuskvale({}, loginToken, name, readLocked(*this, gamePath),
                                              language.load());
        if (!started) pushToast(*this, "Failed to start the game: " + started.error(), "error");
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
    std::string tool = support::utf8Text(support::utf8Path(folder) / "DuskConfig.exe");
    // Nothing is shown when the tool is missing or refuses to start.
    (void)handlers::ShellExecute(nullptr, "open", tool, "", folder, 1);
}
