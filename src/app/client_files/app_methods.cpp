// App's client-files methods: the one-run guard around repairClientFiles,
// which reports through the status record.
#include "app/app.hpp"
#include "app/client_files/client_files.hpp"

void App::Repair() {
    tasks.run("[REPAIR] Repair", [this] { RepairClient(true); });
}

bool App::claimClientCheck() {
    if (!loggedIn.load()) return false;
    std::lock_guard lock(mu);
    if (isChecking) return false;
    isChecking = true;
    return true;
}

void App::runClaimedClientCheck(bool force) {
    // Cleared on every path out of the run, exceptions included.
    struct ClearChecking {
        App& app;
        ~ClearChecking() { writeLocked(app, app.isChecking, false); }
    } clearChecking{*this};

    app::repairClientFiles(Config, readLocked(*this, gamePath), force,
                           [this](const model::Status& status) {
                               setStatus(status.text, status.progress, status.speed);
                           },
                           {.lowSpeed = stallLimit});
}

void App::RepairClient(bool force) {
    if (claimClientCheck()) runClaimedClientCheck(force);
}
