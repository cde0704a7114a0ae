// The tray icon of the real launcher in a private X server with a real system
// tray host (trayer), driven by real clicks.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "support/test_support.hpp"
#include "support/x_display.hpp"

namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr const char* kTitle = "Halvora Launcher";
constexpr int kInstancePort = 54782;

bool instancePortFree() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kInstancePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return free;
}

std::string artifact(const std::string& name) {
    std::string folder = sourceDir() + "/artifacts";
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
}

class NativeTray : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        x = std::make_unique<XClient>(server.display());
        ASSERT_TRUE(x->connected());
        // Another launcher (another test) may still be ending.
        ASSERT_TRUE(waitUntil(instancePortFree, 120s)) << "the single-instance port stays taken";
    }

    std::unique_ptr<ChildProcess> startLauncher() {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{launcherPath()},
            std::map<std::string, std::optional<std::string>>{
                {"DISPLAY", server.display()},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"HALVORA_SHELL", std::nullopt},
                // Nothing listens there: the launcher's requests fail at once.
                {"BASE_URL", "http://127.0.0.1:9"},
                {"GITHUB_API_URL", "http://127.0.0.1:9"}},
            home.path());
    }

    void startTrayHost() {
        trayHost = std::make_unique<ChildProcess>(
            std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                     "request", "--height", "32", "--transparent", "false"},
            std::map<std::string, std::optional<std::string>>{{"DISPLAY", server.display()}});
        ASSERT_TRUE(waitUntil([&] { return trayPanel().has_value(); }, 10s))
            << trayHost->errorOutput();
    }

    // The tray host's panel, which holds the icons.
    std::optional<XWindow> trayPanel() const {
        for (XWindow window : x->topLevels()) {
            if (x->windowClass(window) == "trayer" && x->viewable(window)) return window;
        }
        return std::nullopt;
    }

    // The launcher's window: the top-level window with its title and width
    // (an icon that no tray host has taken in is a small top-level window
    // with the same title).
    std::optional<XWindow> mainWindow() const {
        for (XWindow window : x->topLevels()) {
            if (x->name(window) == kTitle && x->geometry(window).width == 1250) return window;
        }
        return std::nullopt;
    }

    bool mainWindowViewable() const {
        auto window = mainWindow();
        return window && x->viewable(*window);
    }

    // The launcher's icon: the window inside the tray host named after it.
    std::optional<XWindow> trayIcon() const {
        auto panel = trayPanel();
        if (!panel) return std::nullopt;
        for (XWindow icon : x->findByName(kTitle, *panel)) {
            if (x->viewable(icon)) return icon;
        }
        return std::nullopt;
    }

    // Starts the launcher and waits for its window and, with a tray host, its icon.
    std::unique_ptr<ChildProcess> startLauncherWithIcon(Rect& icon) {
        auto launcher = startLauncher();
        EXPECT_TRUE(waitUntil([&] { return mainWindowViewable(); }, 60s))
            << launcher->errorOutput();
        std::optional<XWindow> found;
        EXPECT_TRUE(waitUntil([&] { return (found = trayIcon()).has_value(); }, 30s));
        if (found) icon = x->geometry(*found);
        return launcher;
    }

    std::optional<XWindow> popupOfType(const std::string& type) const {
        auto windows = x->viewableOfType(type);
        if (windows.empty()) return std::nullopt;
        return windows.front();
    }

    XServer server;
    std::unique_ptr<XClient> x;
    IsolatedHome home;
    std::unique_ptr<ChildProcess> trayHost;
};

}  // namespace

TEST_F(NativeTray, IconWithTooltipBringsTheClosedWindowBack) {
    startTrayHost();
    Rect icon;
    auto launcher = startLauncherWithIcon(icon);
    ASSERT_GT(icon.width, 0);
    ASSERT_GT(icon.height, 0);

    // Resting the pointer on the icon shows its tooltip.
    ASSERT_TRUE(xdotool(server.display(), {"mousemove", std::to_string(icon.x + icon.width / 2),
                                           std::to_string(icon.y + icon.height / 2)}));
    EXPECT_TRUE(
        waitUntil([&] { return popupOfType("_NET_WM_WINDOW_TYPE_TOOLTIP").has_value(); }, 10s));
    EXPECT_TRUE(screenshot(server.display(), artifact("tray-tooltip.png")));

    // The close button only hides the window; the icon stays.
    x->requestClose(*mainWindow());
    ASSERT_TRUE(waitUntil([&] { return !mainWindowViewable(); }, 10s));
    EXPECT_TRUE(launcher->running());
    EXPECT_TRUE(trayIcon().has_value());

    ASSERT_TRUE(clickAt(server.display(), icon, 1));
    EXPECT_TRUE(waitUntil([&] { return mainWindowViewable(); }, 10s));
    EXPECT_TRUE(launcher->running());
}

TEST_F(NativeTray, CloseLauncherFromTheMenuEndsTheProcessTwoSecondsLater) {
    startTrayHost();
    Rect icon;
    auto launcher = startLauncherWithIcon(icon);
    ASSERT_GT(icon.width, 0);

    ASSERT_TRUE(clickAt(server.display(), icon, 3));
    std::optional<XWindow> menu;
    ASSERT_TRUE(waitUntil(
        [&] { return (menu = popupOfType("_NET_WM_WINDOW_TYPE_POPUP_MENU")).has_value(); }, 10s));
    Rect menuArea = x->geometry(*menu);
    EXPECT_TRUE(screenshot(server.display(), artifact("tray-menu.png")));
    // One item: the menu is one row high (a row of GTK's default theme is 24
    // pixels plus the menu's padding; two rows need more than 45).
    EXPECT_GT(menuArea.height, 20);
    EXPECT_LT(menuArea.height, 45);

    auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(clickAt(server.display(), menuArea, 1));
    ASSERT_TRUE(launcher->waitForError("Tray menu: Close launcher clicked", 10s));
    // The icon goes and the window hides at once.
    EXPECT_TRUE(waitUntil([&] { return !trayIcon() && !mainWindowViewable(); }, 1500ms));

    // Until the process ends it still holds the single-instance port: a
    // launcher started now leaves as a second instance (a first one would
    // keep running).
    auto second = startLauncher();
    EXPECT_EQ(second->wait(10s), 0) << second->errorOutput();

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
    ASSERT_TRUE(waitUntil([&] { return mainWindowViewable(); }, 60s)) << launcher->errorOutput();
    // The page is drawn: its light text stands out from the dark background.
    EXPECT_TRUE(waitUntil([&] { return x->pixelsBrighterThan(*mainWindow(), 128) > 50; }, 30s));
    EXPECT_TRUE(launcher->running());

    startTrayHost();
    EXPECT_TRUE(waitUntil([&] { return trayIcon().has_value(); }, 30s));
    EXPECT_TRUE(launcher->running());
}
