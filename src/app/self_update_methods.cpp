// App's self-update methods: adapters over app::self_update that keep the
// offered update and tell the page.
#include "app/app.hpp"
#include "app/page_events.hpp"
#include "support/log.hpp"

namespace app {

void App::CheckForUpdates() {
    self_update::CheckOutcome outcome =
        self_update::checkForUpdates(Config, self_update::installable(options.updateFolder));
    // A check that offers nothing withdraws an earlier offer.
    setOfferedUpdate(outcome.offer.value_or(self_update::Offer{}));
    const shell::Window* w = window();
    if (w == nullptr) return;
    if (outcome.offer) {
        sendUpdateOffer(w, outcome.version, outcome.offer->url);
    } else if (outcome.toast && (!outcome.toastOnce || firstUpdateNotice(outcome.toast->message))) {
        pushToast(w, *outcome.toast);
    }
}

void App::DownloadUpdate(const std::string& url) {
    // One download at a time: a second one would rewrite the file the first
    // has verified and is about to move into place.
    if (updateRunning.exchange(true)) {
        logf("[Update] A download is already running; ignored %s", url.c_str());
        return;
    }
    tasks.run(
        "[Update] Download",
        [this, url] {
            self_update::installUpdate(url, offeredUpdate(),
                                       {options.updateFolder, options.stallLimit}, statusReport(),
                                       [this] { quitWindow(window()); });
            updateRunning.store(false);
        },
        [this] {
            setStatus(self_update::kUpdateFailed, 0, "");
            updateRunning.store(false);
        });
}

self_update::Offer App::offeredUpdate() const {
    std::lock_guard lock(mu);
    return state.offeredUpdate;
}

void App::setOfferedUpdate(self_update::Offer offer) {
    std::lock_guard lock(mu);
    state.offeredUpdate = std::move(offer);
}

bool App::firstUpdateNotice(const std::string& text) {
    std::lock_guard lock(mu);
    return state.toldUpdateNotices.insert(text).second;
}

}  // namespace app
