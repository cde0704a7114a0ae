// The tray icon of the real launcher on an X server of the test's own, with a
// real system tray host (trayer), driven by real clicks.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "platform/loopback/loopback.hpp"
#include "testlib/launcher.hpp"
#include "testlib/native_launcher.hpp"
#include "testlib/test_support.hpp"
#include "testlib/x11.hpp"

namespace {

using namespace std::chrono_literals;
using namespace testing_support;

class NativeTray : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(waitUntil(hasDisplay, 10s)) << "Xvfb takes no connections";
        // Another launcher (another test) may still be ending.
        ASSERT_TRUE(waitForInstancePortFree(120s)) << "the single-instance port stays taken";
    }

    std::unique_ptr<ChildProcess> startLauncher() {
        return startNativeLauncher(home.path(), server.display());
    }

    void startTrayHost() {
        trayHost = testing_support::startTrayHost();
        ASSERT_TRUE(trayPanelShown()) << trayHost->errorOutput();
    }

    // Points at where the icon is now (with a click of `button`, if any), again
    // until a viewable window of `type` shows: the panel may still be placing
    // a new icon. That window, or nothing after `timeout`.
    static std::optional<XWindowState> showOnIcon(const char* type, std::optional<int> button,
                                                  std::chrono::milliseconds timeout) {
        std::optional<XWindowState> shown;
        waitUntil(
            [&] {
                auto now = xembedTrayIcon();
                return now && pointAt(*now, button) &&
                       waitUntil([&] { return (shown = findViewableOfType(type)).has_value(); },
                                 3s);
            },
            timeout);
        return shown;
    }

    // Starts the launcher and waits for its window and its tray icon.
    std::unique_ptr<ChildProcess> startLauncherWithIcon(std::optional<XWindowState>& icon) {
        auto launcher = startLauncher();
        EXPECT_TRUE(waitUntil(launcherWindowViewable, 60s)) << launcher->errorOutput();
        EXPECT_TRUE(waitUntil([&] { return (icon = xembedTrayIcon()).has_value(); }, 30s));
        return launcher;
    }

    XServer server;
    // Every X client of the test, xdotool and the screenshots use this server.
    ScopedEnv display{"DISPLAY", server.display()};
    TempDir home;
    std::unique_ptr<ChildProcess> trayHost;
};

TEST_F(NativeTray, IconWithTooltipBringsTheClosedWindowBack) {
    startTrayHost();
    std::optional<XWindowState> icon;
    auto launcher = startLauncherWithIcon(icon);
    ASSERT_TRUE(icon.has_value());
    EXPECT_GT(icon->width, 0);
    EXPECT_GT(icon->height, 0);

    // Resting the pointer on the icon shows its tooltip.
    EXPECT_TRUE(showOnIcon("_NET_WM_WINDOW_TYPE_TOOLTIP", std::nullopt, 15s));
    EXPECT_TRUE(saveScreenshot("tray-tooltip.png"));

    // The close button only hides the window; the icon stays.
    requestClose(findWindow(kLauncherTitle)->id);
    ASSERT_TRUE(waitUntil([] { return !launcherWindowViewable(); }, 10s));
    EXPECT_TRUE(launcher->running());
    EXPECT_TRUE(xembedTrayIcon().has_value());

    auto now = xembedTrayIcon();
    ASSERT_TRUE(now && pointAt(*now, 1));
    EXPECT_TRUE(waitUntil(launcherWindowViewable, 10s));
    EXPECT_TRUE(launcher->running());
}

TEST_F(NativeTray, CloseLauncherFromTheMenuEndsTheProcessTwoSecondsLater) {
    startTrayHost();
    std::optional<XWindowState> icon;
    auto launcher = startLauncherWithIcon(icon);
    ASSERT_TRUE(icon.has_value());

    auto menu = showOnIcon("_NET_WM_WINDOW_TYPE_POPUP_MENU", 3, 15s);
    ASSERT_TRUE(menu.has_value());
    EXPECT_TRUE(saveScreenshot("tray-menu.png"));
    // One item: the menu is one row high (a row of GTK's default theme is 24
    // pixels plus the menu's padding; two rows need more than 45).
    EXPECT_GT(menu->height, 20);
    EXPECT_LT(menu->height, 45);

    auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(pointAt(*menu, 1));
    ASSERT_TRUE(launcher->waitForError("Tray menu: Close launcher clicked", 10s));
    // Until the process ends it still holds the single-instance port, so a
    // launcher started now leaves as a second instance. (Starting a real one
    // here depends on it reaching its port check within the two seconds,
    // which a loaded machine does not promise; the single-instance tests
    // cover what it does then.)
    auto probe = platform::listenLoopback(kInstancePort);
    EXPECT_FALSE(probe.ok()) << "the port was free while the launcher was ending";
    // The icon goes and the window hides at once: while the process still
    // runs, not because it ended. (No fixed bound: a loaded machine may
    // take a while to hand the click's work to the tray host.)
    EXPECT_TRUE(waitUntil([] { return !xembedTrayIcon() && !launcherWindowViewable(); }, 10s));
    EXPECT_TRUE(launcher->running()) << "the icon and the window went only with the process";

    EXPECT_EQ(launcher->wait(10s), 0);
    auto elapsed = std::chrono::steady_clock::now() - clicked;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 2000);
    std::string log = launcher->errorOutput();
    auto clickedLine = log.find("Tray menu: Close launcher clicked");
    auto exitLine = log.find("Forcing exit after timeout");
    ASSERT_NE(exitLine, std::string::npos) << log;
    EXPECT_LT(clickedLine, exitLine);
}

TEST_F(NativeTray, LauncherRunsWithoutTrayHostAndTakesOneThatStartsLater) {
    auto launcher = startLauncher();
    ASSERT_TRUE(waitUntil(launcherWindowViewable, 60s)) << launcher->errorOutput();
    // The page has been drawn: the window is not one flat colour.
    EXPECT_TRUE(
        waitUntil([] { return contentShare(findWindow(kLauncherTitle)->id) > 0.001; }, 30s));
    EXPECT_TRUE(launcher->running());

    startTrayHost();
    EXPECT_TRUE(waitUntil([] { return xembedTrayIcon().has_value(); }, 30s));
    EXPECT_TRUE(launcher->running());
}

}  // namespace
