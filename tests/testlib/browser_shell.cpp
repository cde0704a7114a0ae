/*
 * Starts the browser shell on a background thread with port 0 requested through the environment,
 * waits up to 10 seconds for its start-up hook to hand over a window handle, then polls captured
 * stderr for up to 5 seconds for the serving line that gives the port and token. The destructor
 * quits through that handle, joins the thread and restores the default signal handlers.
 */
#include "testlib/browser_shell.hpp"

#include <csignal>
#include <future>
#include <regex>

#include "shell/backends.hpp"
#include "testlib/log_text.hpp"
#include "testlib/test_support.hpp"

namespace testing_support {

BrowserShellInProcess::BrowserShellInProcess(shell::WindowOptions options) {
    ScopedEnv anyPort("HALVORA_SHELL_PORT", "0");
    auto started = std::make_shared<std::promise<shell::Window>>();
    auto startedWindow = started->get_future();
    options.onStartup = [started](const shell::Window& handle) { started->set_value(handle); };
    running_ = std::thread(
        [options = std::move(options)]() mutable { (void)shell::detail::runBrowser(options); });
    // On a start-up timeout the constructor returns with port 0, an empty token and a default
    // window handle.
    if (startedWindow.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return;
    window = startedWindow.get();
    std::smatch found;
    std::string text;
    waitUntil(
        [&] {
            text = log_.text();
            return std::regex_search(
                text, found, std::regex(R"(Serving on http://127\.0\.0\.1:(\d+)/\?token=(\w+))"));
        },
        std::chrono::seconds(5));
    if (found.empty()) return;
    port = std::stoi(found[1]);
    token = found[2];
}

BrowserShellInProcess::~BrowserShellInProcess() {
    if (window.quit) window.quit();
    running_.join();
    // The shell took over the termination signals; give them back.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

}  // namespace testing_support
