// Quitting the tray: once per process, and a quit that comes before the tray
// runs must not leave `run` waiting for an icon that never comes. The tray's
// state is per process, so this is the only test of it in-process.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/tray/tray.hpp"

TEST(TrayQuit, QuitBeforeRunEndsItAtOnceAndLaterQuitsDoNothing) {
    int dispatched = 0;
    bool ready = false;
    bool exited = false;
    platform::tray::quit();

    std::promise<void> returned;
    auto done = returned.get_future();
    std::thread([&] {
        platform::tray::run([&](std::function<void()>) { ++dispatched; }, [&] { ready = true; },
                            [&] { exited = true; });
        returned.set_value();
    }).detach();
    // A hang here would leave the detached thread behind; the test fails anyway.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);

    platform::tray::quit();
    EXPECT_EQ(dispatched, 0);
    EXPECT_FALSE(ready);
    EXPECT_TRUE(exited);
}
