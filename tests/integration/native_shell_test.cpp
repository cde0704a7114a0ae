#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "testlib/launcher.hpp"
#include "testlib/native_launcher.hpp"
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
            window = findWindow(kLauncherTitle);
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
    EXPECT_TRUE(waitUntil([&] { return !findWindow(kLauncherTitle)->viewable; }, 5s));
    EXPECT_TRUE(launcher.running());

    // A second start brings it back and leaves.
    TempDir otherHome;
    ChildProcess second({launcherPath()}, launcherEnvironment(otherHome.path(), true));
    EXPECT_EQ(second.wait(5s), 0);
    EXPECT_TRUE(waitUntil([&] { return findWindow(kLauncherTitle)->viewable; }, 5s));

    launcher.kill(SIGTERM);
    EXPECT_EQ(launcher.wait(10s), 0);
}

// The native shell with a hostile page (tests/shell_probe): it replaces the
// promise-settling function, calls the bridge from a frame of another origin,
// opens windows and navigates away by script. Only the page's own call is
// answered, to the bridge's own function; the page stays; nothing reaches the
// system browser until the user clicks a link.
TEST(NativeShell, ShowsOnlyTheLaunchersOwnDocumentsAndAnswersOnlyThem) {
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    ScopedEnv display{"DISPLAY", server.display()};
    ASSERT_TRUE(waitUntil(hasDisplay, 10s)) << "Xvfb takes no connections";
    TempDir dir;
    std::string browser = dir.file("browser.sh");
    writeFile(browser, "#!/bin/sh\necho \"$1\" >> '" + dir.file("opened") + "'\n");
    ASSERT_EQ(chmod(browser.c_str(), 0755), 0);
    ChildProcess probe({HALVORA_SHELL_PROBE_PATH},
                       {{"HALVORA_BROWSER", browser}, {"HALVORA_SHELL", std::nullopt}});

    ASSERT_TRUE(waitUntil(
        [&] { return probe.output().find("REPORT still-here") != std::string::npos; }, 60s))
        << probe.output() << probe.errorOutput();
    std::optional<XWindowState> window = findWindow("Shell probe");
    ASSERT_TRUE(window && window->viewable);
    std::this_thread::sleep_for(500ms);  // anything else the page set off

    std::string out = probe.output();
    EXPECT_NE(out.find("REPORT settled:s3cret"), std::string::npos) << out;
    EXPECT_EQ(out.find("stolen"), std::string::npos) << out;
    size_t secrets = 0;
    for (size_t at = out.find("SECRET\n"); at != std::string::npos;
         at = out.find("SECRET\n", at + 1))
        ++secrets;
    EXPECT_EQ(secrets, 1u) << "only the page's own call reaches the bridge:\n" << out;
    // Addresses a script asked for on its own are refused, not handed to the browser.
    std::error_code none;
    EXPECT_FALSE(std::filesystem::exists(dir.file("opened"), none)) << readFile(dir.file("opened"));

    // A link the user clicks opens in the system browser; the page stays.
    ASSERT_TRUE(pointAt(*window, 1));
    EXPECT_TRUE(waitUntil(
        [&] { return probe.output().find("REPORT after-click") != std::string::npos; }, 20s))
        << probe.output();
    EXPECT_TRUE(waitUntil(
        [&] { return readFile(dir.file("opened")) == "https://halvora.example/clicked\n"; }, 10s))
        << readFile(dir.file("opened"));
    probe.kill(SIGTERM);
    EXPECT_EQ(probe.wait(10s), 0);
}
