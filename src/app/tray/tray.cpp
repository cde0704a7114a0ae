#include "app/tray/tray.hpp"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

#include "platform/tray/tray.hpp"
#include "support/background.hpp"
#include "support/embedded.hpp"
#include "support/log.hpp"

namespace app::tray {

namespace {

constexpr const char* kIconFile = "static/img/Tessel_32x32.ico";
constexpr auto kForcedExitDelay = std::chrono::seconds(2);

// "Close launcher": the icon goes, the window hides (the before-close hook
// refuses the quit), and the process ends shortly after.
void closeLauncher(const shell::Window& window) {
    logf("Tray menu: Close launcher clicked");
    quitSystray();
    window.quit();
    support::runInBackground("[Tray] Forced exit", [] {
        std::this_thread::sleep_for(kForcedExitDelay);
        logf("Forcing exit after timeout");
        std::_Exit(0);
    });
}

void onReady(const shell::Window& window) {
    // Without its picture the tray still works.
    if (auto icon = support::embeddedFile(kIconFile)) platform::tray::setIcon(*icon);
    platform::tray::setTooltip("Halvora Launcher");
    platform::tray::setOnLeftClick([&window] {
        window.show();
        window.unminimise();
    });
    platform::tray::setOnRightClick(platform::tray::showMenu);
    platform::tray::addMenuItem("Close launcher", "Close the launcher",
                                [&window] { closeLauncher(window); });
}

}  // namespace

void runSystray(const shell::Window& window) {
    try {
        platform::tray::run(
            window.dispatch, [&window] { onReady(window); }, [] {});
    } catch (const std::exception& e) {
        logf("[Tray] stopped: %s", e.what());
    }
}

void quitSystray() {
    platform::tray::quit();
}

}  // namespace app::tray
