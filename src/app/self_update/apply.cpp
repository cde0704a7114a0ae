// Replacing the running launcher with the verified download.
#include <cstdlib>

#include "app/app.hpp"
#include "app/tray.hpp"
#include "platform/files/file_moves.hpp"
#include "platform/paths/paths.hpp"
#include "platform/self_update/self_update.hpp"
#include "support/log.hpp"

void App::applyUpdate(const std::string& fileName, const std::string& sha256) {
    // The restarted launcher reports its own build, not this one's override.
    auto started = platform::startUpdateScript(fileName, sha256, platform::executablePath(),
                                               {config::kVersionOverrideVariable});
    if (!started) {
        // Ending now would leave the user without a launcher until they start
        // it again; the old version keeps running and says so.
        logf("[Update] Cannot start the update script: %s", started.error().c_str());
        (void)platform::removeFile(fileName);
        setStatus("Update failed", 0, "");
        return;
    }
    logf("[Update] Update script started (pid %d)", *started);
    app::quitSystray();
    if (const shell::Window* w = window()) w->quit();
    std::_Exit(0);
}
