#pragma once
// A shell::Window that records every operation instead of driving a window,
// for tests of code that talks to the shell. Safe to use from any thread.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace testing_support {

struct RecordedEvent {
    std::string name;
    support::Json payload;
};

class RecordingWindow {
public:
    RecordingWindow();
    const shell::Window& window() const { return window_; }

    // Window operations in call order: "show", "hide", "minimise", "unminimise",
    // "top", "untop", "reload", "quit", "open <url>".
    std::vector<std::string> operations() const;
    std::vector<RecordedEvent> events() const;
    std::vector<RecordedEvent> eventsNamed(const std::string& name) const;
    size_t count(const std::string& operation) const;
    // Runs `hook` on the calling thread at each reload, before it is recorded.
    void onReload(std::function<void()> hook);

private:
    void record(std::string operation);
    mutable std::mutex mu_;
    std::vector<std::string> operations_;
    std::vector<RecordedEvent> events_;
    std::function<void()> reloadHook_;
    shell::Window window_;
};

}  // namespace testing_support
