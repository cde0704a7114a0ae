// Replacing the running launcher with the verified download.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/self_update/self_update.hpp"
#include "app/tray/tray.hpp"
#include "platform/paths/paths.hpp"
#include "platform/self_update/self_update.hpp"
#include "support/log.hpp"
#include "support/utf8_path.hpp"

namespace app::self_update {

Result<void> applyUpdate(const std::string& fileName, const std::function<void()>& quitWindow) {
    // The restarted launcher reports its own build, not this one's override.
    auto started = platform::startUpdateScript(fileName, platform::executablePath(),
                                               {config::kVersionOverrideVariable});
    if (!started) {
        // Ending now would leave the user without a launcher until they start
        // it again; the old version keeps running and says so.
        logf("[Update] Cannot start the update script: %s", started.error().c_str());
        std::error_code ignored;
        std::filesystem::remove(support::utf8Path(fileName), ignored);
        return fail(started.error());
    }
    logf("[Update] Update script started (pid %d)", *started);
    tray::quitSystray();
    quitWindow();
    std::_Exit(0);
}

}  // namespace app::self_update
