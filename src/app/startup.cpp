// The shell's start-up hook.
#include <filesystem>
#include <system_error>

#include "app/app.hpp"
#include "app/game_folder.hpp"
#include "app/tray.hpp"
#include "platform/paths/paths.hpp"
#include "support/background.hpp"
#include "support/log.hpp"
#include "support/utf8_path.hpp"

void App::startup(const shell::Window& window) {
    // 1. Publish the window context; from now on shell calls reach the window.
    ctx.store(&window, std::memory_order_release);

    // 2. The tray icon runs on a task of its own until it is quit. Pages served
    // to a browser of the user's choice get no tray.
    if (window.desktopWindow) {
        support::runInBackground("[Tray] Tray task", [&window] { app::runSystray(window); });
    }

    // 3. Fix the game folder once.
    std::string folder = readLocked(*this, gamePath);
    if (folder.empty()) {
        folder = app::chooseGamePath(platform::executableDir(), platform::workingDir(),
                                     platform::isWritableDir, platform::userDataDir());
        writeLocked(*this, gamePath, folder);
    }

    // 4. Create it with its parents; a failure shows later in the file operations.
    std::error_code ignored;
    if (std::filesystem::create_directories(support::utf8Path(folder), ignored)) {
        std::filesystem::permissions(support::utf8Path(folder), std::filesystem::perms(0755),
                                     std::filesystem::perm_options::replace, ignored);
    }

    // 5. Fetch the news in the background; the home page shows them from the next render on.
    tasks.run("[App] News task", [this] { writeLocked(*this, news, FetchNews()); });
    // 6. Sign in with the remembered credentials, in the background.
    bool remembered = false;
    {
        std::lock_guard lock(mu);
        remembered = !userEmail.empty() && !userPassword.empty();
    }
    if (remembered) {
        tasks.run("[App] Automatic sign-in", [this] { runAutomaticSignIn(); });
    }
}
