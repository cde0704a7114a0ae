// The status record and its "downloadProgress" event.
#include "app/app.hpp"

void App::setStatus(const std::string& text, int percent, const std::string& speed) {
    const shell::Window* w = window();
    // The shell's emit only queues the event for the page, so the caller never
    // waits for the page. It is queued under the lock, so events reach the page
    // in the order of the changes and the last one is always the current record.
    std::lock_guard lock(mu);
    status = text;
    progress = percent;
    downloadSpeed = speed;
    if (w != nullptr) w->emit("downloadProgress", Json(model::Status{text, percent, speed}));
}

model::Status App::statusRecord() {
    std::lock_guard lock(mu);
    return {status, progress, downloadSpeed};
}

Json App::GetStatus() {
    return statusRecord();
}

void App::updateUI() {
    if (const shell::Window* w = window()) w->reload();
}
