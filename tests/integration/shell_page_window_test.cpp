// The browser shell with a page window of its own (Windows' app window): the
// window gets an address with a one-time ticket, never the token, the window
// operations move it, a quit the hook allows closes it, and the log never
// holds the token.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>

#include "shell/backends.hpp"
#include "testlib/stderr_capture.hpp"
#include "testlib/test_support.hpp"

using namespace std::chrono_literals;

// The open hook stands in for the app window. It calls next() to get the address and returns a
// Window whose operations just record their names. Calling operations on the handle the shell
// passes to onStartup therefore shows, in order, which ones reach the page window.
TEST(ShellPageWindow, OperationsMoveTheWindowAndTheTokenStaysOutOfTheLog) {
    testing_support::StderrCapture log;
    std::mutex mu;
    std::vector<std::string> moves;
    std::string address;
    // Both the recorded moves and the address are guarded by one mutex, because the hook runs on
    // the shell's thread.
    auto record = [&](std::string what) {
        std::lock_guard lock(mu);
        moves.push_back(std::move(what));
    };
    shell::detail::OpenPageWindow open = [&](std::function<std::string()> next) {
        {
            std::lock_guard lock(mu);
            // next() yields the one-time ticket address; it is stored under the lock and read back
            // after startup.
            address = next();
        }
        shell::Window window;
        // Each operation captures record by value, and record refers to the test's locals, which
        // outlive the shell thread because the test joins it before returning.
        window.show = [=] { record("show"); };
        window.hide = [=] { record("hide"); };
        window.minimise = [=] { record("minimise"); };
        window.unminimise = [=] { record("unminimise"); };
        window.setAlwaysOnTop = [=](bool on) { record(on ? "top" : "untop"); };
        window.quit = [=] { record("close"); };
        return window;
    };

    std::atomic<const shell::Window*> handle{nullptr};
    // The flag is atomic because onShutdown runs on the shell thread; it is read only after the
    // join.
    std::atomic<bool> shutDown{false};
    shell::WindowOptions options;
    // The served page has a head, so the page state holding the token is present to be searched.
    options.assets = [](shell::Handler) {
        return [](const shell::Request&, shell::Response& response) {
            response.write("<html><head></head><body></body></html>");
        };
    };
    options.onStartup = [&](const shell::Window& window) { handle = &window; };
    options.onShutdown = [&](const shell::Window&) { shutDown = true; };
    options.onBeforeClose = [](const shell::Window&) { return false; };
    testing_support::ScopedEnv port("HALVORA_SHELL_PORT", "0");
    std::thread shell([&] { EXPECT_TRUE(shell::detail::runBrowser(options, open).ok()); });

    ASSERT_TRUE(testing_support::waitUntil([&] { return handle.load() != nullptr; }, 10s));
    const shell::Window& window = *handle.load();
    EXPECT_TRUE(window.desktopWindow) << "the tray goes with a page window";
    std::smatch parts;
    std::string opened;
    {
        std::lock_guard lock(mu);
        opened = address;
    }
    ASSERT_TRUE(std::regex_match(
        opened, parts, std::regex(R"(http://127\.0\.0\.1:(\d+)(/\?ticket=[0-9a-f]{32}))")))
        << opened;
    httplib::Client browser("127.0.0.1", std::stoi(parts[1]));
    auto page = browser.Get(parts[2].str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // Reusing the same ticket must be refused.
    EXPECT_EQ(browser.Get(parts[2].str())->status, 403) << "the ticket opens the page once";
    std::smatch found;
    ASSERT_TRUE(
        std::regex_search(page->body, found, std::regex(R"re("token":"([0-9a-f]{32})")re")));
    std::string token = found[1];

    window.show();
    window.hide();
    window.minimise();
    window.unminimise();
    window.setAlwaysOnTop(true);
    // Quit is both recorded as "close" by the page window and ends runBrowser, so the join below
    // returns.
    window.quit();
    shell.join();
    EXPECT_TRUE(shutDown);
    // The order must match the calls exactly, so no operation is dropped, repeated or reordered on
    // the way to the window.
    EXPECT_EQ(moves,
              (std::vector<std::string>{"show", "hide", "minimise", "unminimise", "top", "close"}));
    EXPECT_NE(log.text().find("[Shell] Serving on http://127.0.0.1:"), std::string::npos);
    // The token came from the page body, and the log captured on stderr must not contain it
    // anywhere.
    EXPECT_EQ(log.text().find(token), std::string::npos) << log.text();
}
