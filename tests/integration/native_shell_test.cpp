#include <gtest/gtest.h>

#include "testlib/launcher.hpp"
#include "testlib/x11.hpp"

using namespace testing_support;
using namespace std::chrono_literals;

// The real window on an X server of the test's own: size, frame, page, close
// and return.
TEST(NativeShell, WindowAppearsHidesOnCloseAndComesBackOnSecondStart) {
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    ScopedEnv display{"DISPLAY", server.display()};
    ASSERT_TRUE(waitUntil(hasDisplay, 10s)) << "Xvfb takes no connections";
    ASSERT_TRUE(waitForInstancePortFree(10s));
    TempDir home;
    ChildProcess launcher({launcherPath()}, launcherEnvironment(home.path(), true));

    std::optional<XWindowState> window;
    ASSERT_TRUE(waitUntil(
        [&] {
            window = findWindow("Halvora Launcher");
            return window && window->viewable;
        },
        60s))
        << launcher.errorOutput();
    EXPECT_EQ(window->width, 1250);
    EXPECT_EQ(window->height, 750);
    EXPECT_FALSE(window->decorated);
    // The page has been drawn: the window is not one flat colour.
    EXPECT_TRUE(waitUntil([&] { return contentShare(window->id) > 0.001; }, 60s));
    EXPECT_TRUE(saveScreenshot("native-window.png"));

    // Closing only hides the window; the launcher keeps running.
    requestClose(window->id);
    EXPECT_TRUE(waitUntil([&] { return !findWindow("Halvora Launcher")->viewable; }, 5s));
    EXPECT_TRUE(launcher.running());

    // A second start brings it back and leaves.
    TempDir otherHome;
    ChildProcess second({launcherPath()}, launcherEnvironment(otherHome.path(), true));
    EXPECT_EQ(second.wait(5s), 0);
    EXPECT_TRUE(waitUntil([&] { return findWindow("Halvora Launcher")->viewable; }, 5s));

    launcher.kill(SIGTERM);
    EXPECT_EQ(launcher.wait(10s), 0);
}
