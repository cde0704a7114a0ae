// App's game-launch methods: adapters over app::launch, whose outcomes reach
// the page as toasts.
#include "app/app.hpp"
#include "app/launch/launch.hpp"
#include "app/page_events.hpp"

namespace app {

void App::LaunchGame() {
    std::optional<Account> account = selectedAccount();
    auto token = launch::tokenForLaunch(Config, jar, account);
    if (!token) return pushToast(window(), {token.error(), model::ToastType::error});
    tasks.run("[Launcher] Session start", [this, token = *token, name = account->Name] {
        launch::startSession(token, name, gamePath(), GetLanguage());
    });
}

void App::KillProcesses() {
    pushToast(window(), launch::killGameProcesses());
}

void App::OpenSettings() {
    launch::openSettingsTool(gamePath());
}

}  // namespace app
