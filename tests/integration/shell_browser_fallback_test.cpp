// The browser shell standing in for the launcher's own window (Windows without
// a web view runtime): the browser gets the address with a one-time ticket,
// never the token, the log never holds the token, the tray goes with the
// pages, and the pages carry the notice for the user.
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

// The fallback's open hook only records the address it is handed, so no real browser starts, and
// runBrowser runs on its own thread until quit.
TEST(ShellBrowserFallback, OpensTheAddressKeepsTheTokenOutOfTheLogAndCarriesTheNotice) {
    testing_support::StderrCapture log;
    std::mutex mu;
    std::vector<std::string> opened;
    shell::detail::BrowserFallback fallback;
    fallback.open = [&](const std::string& address) {
        std::lock_guard lock(mu);
        opened.push_back(address);
    };
    fallback.notice = "webview2-missing";

    // The handle is atomic because onStartup runs on the shell's thread while this thread polls
    // for it.
    std::atomic<const shell::Window*> handle{nullptr};
    shell::WindowOptions options;
    options.onStartup = [&](const shell::Window& window) { handle = &window; };
    options.onBeforeClose = [](const shell::Window&) { return false; };
    // A bare head gives the shell somewhere to put the page state, which the test searches for the
    // notice and the token.
    options.assets = [](shell::Handler) {
        return [](const shell::Request&, shell::Response& res) { res.write("<head></head>"); };
    };
    // Port "0" lets the shell take any free port; the test reads the real one back from the
    // address it opened.
    testing_support::ScopedEnv port("HALVORA_SHELL_PORT", "0");
    std::thread shell([&] { EXPECT_TRUE(shell::detail::runBrowser(options, fallback).ok()); });

    ASSERT_TRUE(testing_support::waitUntil([&] { return handle.load() != nullptr; }, 10s));
    const shell::Window& window = *handle.load();
    EXPECT_TRUE(window.desktopWindow) << "the tray goes with pages the launcher opened itself";
    std::vector<std::string> addresses;
    {
        std::lock_guard lock(mu);
        addresses = opened;
    }
    // Exactly one address was opened, and the regex allows only a 32-hex-digit ticket after the
    // port, so no token can appear in it.
    ASSERT_EQ(addresses.size(), 1u);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(
        addresses[0], parts, std::regex(R"(http://127\.0\.0\.1:(\d+)(/\?ticket=[0-9a-f]{32}))")))
        << addresses[0];
    httplib::Client browser("127.0.0.1", std::stoi(parts[1]));
    auto page = browser.Get(parts[2].str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(browser.Get(parts[2].str())->status, 403) << "the ticket opens the page once";
    EXPECT_NE(page->body.find(R"("notice":"webview2-missing")"), std::string::npos) << page->body;
    std::smatch found;
    // The token is recovered from the page itself, so the test can later check that the log never
    // holds it.
    ASSERT_TRUE(
        std::regex_search(page->body, found, std::regex(R"re("token":"([0-9a-f]{32})")re")));
    std::string token = found[1];

    // Quitting makes runBrowser return, and joining first ensures the log is complete before it is
    // searched.
    window.quit();
    shell.join();
    EXPECT_NE(log.text().find("[Shell] Serving on http://127.0.0.1:"), std::string::npos);
    EXPECT_EQ(log.text().find(token), std::string::npos) << log.text();
}
