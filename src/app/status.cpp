// The status record and its "downloadProgress" event.
#include "app/app.hpp"

void App::setStatus(const std::string& text, int percent, const std::string& speed) {
    {
        std::lock_guard lock(mu);
        status = text;
        progress = percent;
        downloadSpeed = speed;
    }
    const shell::Window* w = window();
    if (w == nullptr) return;
    Json payload{{"status", text}, {"progress", percent}, {"speed", speed}};
    // From a task of its own, so the caller never waits for the page.
    tasks.run("[App] Status event",
              [w, payload = std::move(payload)] { w->emit("downloadProgress", payload); });
}

Json App::GetStatus() {
    std::lock_guard lock(mu);
    return Json{{"status", status}, {"progress", progress}, {"speed", downloadSpeed}};
}

void App::updateUI() {
    if (const shell::Window* w = window()) w->reload();
}
