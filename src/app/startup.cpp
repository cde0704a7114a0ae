// The shell's start-up hook and the news it fetches in the background.
#include <filesystem>
#include <system_error>

#include "app/app.hpp"
#include "app/client_files/game_folder.hpp"
#include "app/news/news.hpp"
#include "app/tray/tray.hpp"
#include "platform/paths/paths.hpp"
#include "support/background.hpp"
#include "support/utf8_path.hpp"

namespace app {

void App::startup(const shell::Window& window) {
    // 1. Publish the window context; from now on shell calls reach the window.
    useWindow(window);

    // 2. The tray icon runs on a task of its own until it is quit. Pages served
    // to a browser of the user's choice get no tray.
    if (window.desktopWindow) {
        support::runInBackground("[Tray] Tray task", [&window] { tray::runSystray(window); });
    }

    // 3. Fix the game folder once.
    std::string folder = gamePath();
    if (folder.empty()) {
        folder = client_files::chooseGamePath(platform::executableDir(), platform::workingDir(),
                                              platform::isWritableDir, platform::userDataDir());
        std::lock_guard lock(mu);
        state.gamePath = folder;
    }

    // 4. Create it with its parents; a failure shows later in the file operations.
    std::error_code ignored;
    if (std::filesystem::create_directories(support::utf8Path(folder), ignored)) {
        std::filesystem::permissions(support::utf8Path(folder), std::filesystem::perms(0755),
                                     std::filesystem::perm_options::replace, ignored);
    }

    // 5. Fetch the news in the background; the home page shows them from the next render on.
    tasks.run("[App] News task", [this] {
        std::vector<News> fetched = FetchNews();
        std::lock_guard lock(mu);
        state.news = std::move(fetched);
    });
    // 6. Sign in with the remembered credentials, in the background.
    settings::Settings remembered = settings();
    if (!remembered.userEmail.empty() && !remembered.userPassword.empty()) {
        tasks.run("[App] Automatic sign-in", [this] { runAutomaticSignIn(); });
    }
}

std::vector<News> App::FetchNews() {
    return news::fetchNews(Config, news::kNewsTimeLimit);
}

}  // namespace app
