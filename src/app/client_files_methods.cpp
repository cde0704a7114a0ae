// App's client-file methods: the one-run guard around
// client_files::repairClientFiles, which reports through the status record.
#include "app/app.hpp"
#include "app/client_files/client_files.hpp"

namespace app {

void App::Repair() {
    tasks.run("[REPAIR] Repair", [this] { RepairClient(true); });
}

void App::RepairClient(bool force) {
    if (claimClientCheck()) runClaimedClientCheck(force);
}

bool App::clientCheckRunning() const {
    std::lock_guard lock(mu);
    return state.isChecking;
}

bool App::claimClientCheck() {
    std::lock_guard lock(mu);
    if (!state.loggedIn || state.isChecking) return false;
    state.isChecking = true;
    return true;
}

void App::endClientCheck() {
    std::lock_guard lock(mu);
    state.isChecking = false;
}

void App::runClaimedClientCheck(bool force) {
    // Released on every path out of the run, exceptions included.
    struct Release {
        App& app;
        ~Release() { app.endClientCheck(); }
    } release{*this};

    client_files::repairClientFiles(Config, gamePath(), force, statusReport(),
                                    {.lowSpeed = options.stallLimit});
}

}  // namespace app
