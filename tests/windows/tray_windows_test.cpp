// The tray icon through Shell_NotifyIconW: the icon's window gets the mouse
// messages the shell would send, the right click opens the real menu, and its
// item quits the tray. One tray per process, so one test walks it all.
#include <windows.h>
// windows.h first.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/paths/paths.hpp"
#include "platform/tray/tray.hpp"
#include "testlib/test_support.hpp"

using namespace std::chrono_literals;
using testing_support::waitUntil;

namespace {

// Whether the shell still knows the icon: modifying it works only while it exists.
bool iconExists(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = NIF_TIP;
    wcscpy(data.szTip, L"Halvora Launcher");
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

HWND openMenu() {
    HWND menu = nullptr;
    waitUntil(
        [&] {
            menu = FindWindowW(L"#32768", nullptr);
            return menu != nullptr && IsWindowVisible(menu);
        },
        5s);
    return menu;
}

}  // namespace

TEST(TrayWindows, ClicksOpenMenuAndCloseLauncherQuitsOnce) {
    std::string icon = testing_support::readFile(platform::executableDir() + "\\tray-icon.ico");
    ASSERT_FALSE(icon.empty());

    std::atomic<int> leftClicks{0}, closes{0}, exits{0};
    std::atomic<bool> iconSet{false}, badIconRefused{false};
    std::thread tray([&] {
        platform::tray::run(
            {},
            [&] {
                badIconRefused = !platform::tray::setIcon("not an icon");
                iconSet = platform::tray::setIcon(icon);
                platform::tray::setTooltip("Halvora Launcher");
                platform::tray::setOnLeftClick([&] { ++leftClicks; });
                platform::tray::setOnRightClick(platform::tray::showMenu);
                platform::tray::addMenuItem("Close launcher", "Close the launcher", [&] {
                    ++closes;
                    platform::tray::quit();
                });
            },
            [&] { ++exits; });
    });

    HWND window = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (window = FindWindowW(L"HalvoraLauncherTray", nullptr)) != nullptr; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return iconSet.load(); }, 5s));
    EXPECT_TRUE(badIconRefused);
    EXPECT_TRUE(iconExists(window));
    EXPECT_FALSE(IsWindowVisible(window)) << "the tray's own window is never shown";

    // Explorer restarts: the new notification area knows no icon and
    // broadcasts "TaskbarCreated"; the icon is added again.
    NOTIFYICONDATAW forgotten{};
    forgotten.cbSize = sizeof forgotten;
    forgotten.hWnd = window;
    forgotten.uID = 1;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &forgotten));
    ASSERT_FALSE(iconExists(window));
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(waitUntil([&] { return iconExists(window); }, 5s));

    // A left button release on the icon runs the left-click handler, nothing else.
    SendMessageW(window, WM_APP + 1, 1, WM_LBUTTONUP);
    SendMessageW(window, WM_APP + 1, 1, WM_LBUTTONDOWN);
    EXPECT_EQ(leftClicks, 1);

    // A right button release opens the menu with its one item.
    PostMessageW(window, WM_APP + 1, 1, WM_RBUTTONUP);
    HWND menuWindow = openMenu();
    ASSERT_NE(menuWindow, nullptr);
    auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    wchar_t text[64] = {};
    GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"Close launcher");
    EXPECT_EQ(closes, 0);

    // Choosing the item with the keyboard runs it: the tray quits and the icon goes.
    PostMessageW(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(waitUntil([&] { return exits.load() == 1; }, 10s));
    tray.join();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(iconExists(window));
    EXPECT_FALSE(IsWindow(window));

    // Quitting again does nothing, and a later run returns at once.
    platform::tray::quit();
    platform::tray::run(
        {}, [] { ADD_FAILURE() << "no second tray"; }, [&] { ++exits; });
    EXPECT_EQ(exits, 2);
}
