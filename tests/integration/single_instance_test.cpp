#include <gtest/gtest.h>

#include <thread>

#include "app/single_instance/single_instance.hpp"
#include "platform/loopback/loopback.hpp"
#include "testlib/launcher.hpp"
#include "testlib/raw_tcp.hpp"
#include "testlib/recording_window.hpp"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Connects to the port and reports whether the other side closed the connection
// within `timeout` (it reads nothing and closes).
bool connectAndAwaitClose(int port, std::chrono::milliseconds timeout) {
    platform::OwnedSocket socket = connectLoopback(port);
    if (!socket.valid()) return false;
    char byte;
    auto got = platform::receiveSome(socket.get(), &byte, 1, static_cast<int>(timeout.count()));
    return got && *got == 0;
}

}  // namespace

TEST(SingleInstanceListener, ShowsTheWindowOnceItExistsAndStops) {
    RecordingWindow recorder;
    std::atomic<const shell::Window*> window{nullptr};
    int port = freePort();
    auto listener = platform::listenLoopback(port);
    ASSERT_TRUE(listener);
    std::atomic<bool> stop{false};
    std::thread task([&] {
        app::single_instance::runInstanceListener(stop, listener->get(),
                                                  [&] { return window.load(); });
    });

    // Without a window yet, the listener retries about a second and then gives up.
    EXPECT_TRUE(connectAndAwaitClose(port, 3s));
    EXPECT_TRUE(recorder.operations().empty());

    // A window that appears during the retries is brought forward.
    std::thread late([&] {
        std::this_thread::sleep_for(300ms);
        window.store(&recorder.window());
    });
    EXPECT_TRUE(connectAndAwaitClose(port, 3s));
    late.join();
    EXPECT_TRUE(waitUntil([&] { return recorder.count("untop") == 1; }, 2s));
    EXPECT_EQ(recorder.operations(),
              (std::vector<std::string>{"show", "unminimise", "top", "untop"}));

    auto stopped = std::chrono::steady_clock::now();
    stop = true;
    task.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1500ms);
}

TEST(SingleInstance, SecondStartExitsAndBringsTheFirstForward) {
    ASSERT_TRUE(waitForInstancePortFree(10s));
    TempDir home;
    auto first = BrowserLauncher::start(launcherEnvironment(home.path()));
    ASSERT_GT(first.port, 0);
    EventStream events(first.port, first.token);
    ASSERT_TRUE(events.waitConnected(5s));

    TempDir otherHome;
    ChildProcess second({launcherPath()}, launcherEnvironment(otherHome.path()));
    EXPECT_EQ(second.wait(30s), 0) << second.errorOutput();
    EXPECT_EQ(second.errorOutput().find("Serving on"), std::string::npos);

    auto op = [](const char* name) {
        return [name](const support::Json& payload) { return payload["op"] == name; };
    };
    EXPECT_TRUE(events.waitFor("shell:window", op("show"), 10s));
    EXPECT_TRUE(events.waitFor("shell:window", op("unminimise"), 10s));
    EXPECT_TRUE(events.waitFor("shell:window", op("untop"), 10s));
    EXPECT_TRUE(first.process->running());
}

TEST(SingleInstance, SecondStartDuringTheFirstSecondExitsToo) {
    ASSERT_TRUE(waitForInstancePortFree(10s));
    TempDir home, otherHome;
    ChildProcess first({launcherPath()}, launcherEnvironment(home.path()));
    // Generous bounds: a process start under Wine on a busy machine can take
    // seconds; what matters is that each start ends as it should.
    ASSERT_TRUE(waitUntil([] { return !waitForInstancePortFree(0ms); }, 30s))
        << first.errorOutput();
    ChildProcess second({launcherPath()}, launcherEnvironment(otherHome.path()));
    EXPECT_EQ(second.wait(30s), 0) << second.errorOutput();
    EXPECT_TRUE(first.waitForError("Serving on", 60s)) << first.errorOutput();
    EXPECT_TRUE(first.running());
}
