/*
 * Fills a shell::Window with callbacks that append names and events to lists under mu_ instead of
 * driving a window. Tests read back copies of those lists, and dispatch runs each piece of work at
 * once on the calling thread.
 */
#include "testlib/recording_window.hpp"

#include <algorithm>

namespace testing_support {

RecordingWindow::RecordingWindow() {
    // op makes a callback that records a fixed name; the names are string literals, so the
    // captured pointers stay valid.
    auto op = [this](const char* name) { return [this, name] { record(name); }; };
    window_.show = op("show");
    window_.hide = op("hide");
    window_.minimise = op("minimise");
    window_.unminimise = op("unminimise");
    window_.setAlwaysOnTop = [this](bool on) { record(on ? "top" : "untop"); };
    // The hook is copied under the lock and called after the lock is released, so a hook can call
    // record or onReload without deadlocking on mu_.
    window_.reload = [this] {
        std::function<void()> hook;
        {
            std::lock_guard lock(mu_);
            hook = reloadHook_;
        }
        if (hook) hook();
        // The hook runs before "reload" is recorded, so anything the hook records comes first in
        // operations().
        record("reload");
    };
    window_.quit = op("quit");
    window_.openInBrowser = [this](const std::string& url) { record("open " + url); };
    window_.emit = [this](const std::string& name, const support::Json& payload) {
        std::lock_guard lock(mu_);
        events_.push_back({name, payload});
    };
    window_.dispatch = [](std::function<void()> work) { work(); };
}

void RecordingWindow::onReload(std::function<void()> hook) {
    std::lock_guard lock(mu_);
    reloadHook_ = std::move(hook);
}

void RecordingWindow::record(std::string operation) {
    std::lock_guard lock(mu_);
    operations_.push_back(std::move(operation));
}

std::vector<std::string> RecordingWindow::operations() const {
    std::lock_guard lock(mu_);
    return operations_;
}

std::vector<RecordedEvent> RecordingWindow::events() const {
    std::lock_guard lock(mu_);
    return events_;
}

std::vector<RecordedEvent> RecordingWindow::eventsNamed(const std::string& name) const {
    std::vector<RecordedEvent> out;
    // events() returns a copy, so the filter runs without holding mu_.
    for (auto& event : events()) {
        if (event.name == name) out.push_back(event);
    }
    return out;
}

size_t RecordingWindow::count(const std::string& operation) const {
    auto all = operations();
    return static_cast<size_t>(std::count(all.begin(), all.end(), operation));
}

}  // namespace testing_support
