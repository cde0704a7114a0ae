// Replacing the running launcher with the verified download.
#include <cstdlib>

#include "app/app.hpp"
#include "app/tray.hpp"
#include "platform/paths.hpp"
#include "platform/self_update.hpp"
#include "support/log.hpp"

void App::applyUpdate(const std::string& fileName) {
    // The restarted launcher reports its own build, not this one's override.
    auto started = platform::startUpdateScript(fileName, platform::executablePath(),
                                               {config::kVersionOverrideVariable});
    if (started) {
        logf("[Update] Update script started (pid %d)", *started);
    } else {
        logf("[Update] Cannot start the update script: %s", started.error().c_str());
    }
    app::quitSystray();
    if (const shell::Window* w = window()) w->quit();
    std::_Exit(0);
}
