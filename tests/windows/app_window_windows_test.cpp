// The launcher's app window: a stand-in "msedge.exe" (built beside this test)
// found through App Paths records its command line and shows a window that
// the window operations must move; without Edge the default browser gets the
// address.
#include <windows.h>
// windows.h first.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths/paths.hpp"
#include "platform/registry/registry.hpp"
#include "shell/app_window.hpp"
#include "support/json.hpp"
#include "support/os/wide_windows.hpp"
#include "support/utf8_path.hpp"
#include "testlib/test_support.hpp"

using namespace std::chrono_literals;
using testing_support::waitUntil;

namespace {

constexpr const char* kAppPaths =
    R"(SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe)";
constexpr const char* kUrl = "http://127.0.0.1:54321/?ticket=";

// Addresses as the shell gives them: a new ticket for each start.
std::function<std::string()> numberedAddresses() {
    auto count = std::make_shared<int>(0);
    return [count] { return kUrl + std::to_string(++*count); };
}

// Registers the stand-in as the current user's Edge for the scope.
class StandInEdge {
public:
    StandInEdge() {
        auto key = platform::registry::createKey(platform::registry::Hive::CurrentUser, kAppPaths);
        EXPECT_TRUE(key.ok()) << key.error();
        if (key) {
            EXPECT_TRUE(platform::registry::writeString(*key, "", path()).ok());
        }
    }
    ~StandInEdge() { RegDeleteTreeW(HKEY_CURRENT_USER, support::os::widen(kAppPaths).c_str()); }
    static std::string path() { return platform::executableDir() + "\\msedge.exe"; }
};

// The stand-in's window once it shows.
HWND edgeWindow() {
    HWND window = FindWindowW(L"Chrome_WidgetWin_1", nullptr);
    return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

bool topmost(HWND window) {
    return (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

// The argument lists the stand-in recorded, one per start.
std::vector<std::vector<std::string>> starts(const std::string& report) {
    std::vector<std::vector<std::string>> lines;
    std::string text = testing_support::readFile(report);
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        auto line = support::parseJson(text.substr(from, end - from));
        if (line) lines.push_back(line->get<std::vector<std::string>>());
    }
    return lines;
}

}  // namespace

TEST(AppWindowWindows, WithoutEdgeTheDefaultBrowserGetsTheAddress) {
    ASSERT_EQ(platform::findEdge(), "");
    std::vector<std::string> opened;
    platform::AppWindowOptions options;
    options.address = numberedAddresses();
    options.openDefault = [&](const std::string& url) -> Result<void> {
        opened.push_back(url);
        return {};
    };
    platform::AppWindow window(options);
    ASSERT_TRUE(window.open().ok());
    EXPECT_EQ(opened, std::vector<std::string>{kUrl + std::string("1")});
    // Nothing to act on, and a show does not open the address a second time.
    window.show();
    window.minimise();
    window.setAlwaysOnTop(true);
    EXPECT_EQ(opened.size(), 1u);
}

TEST(AppWindowWindows, StartsEdgeAsAppWindowAndMovesItsWindow) {
    testing_support::TempDir dir;
    testing_support::ScopedEnv report("HALVORA_FAKE_EDGE_REPORT", dir.file("starts.json"));
    StandInEdge edge;
    ASSERT_EQ(platform::findEdge(), StandInEdge::path());
    // The current user's App Paths key counts in development builds only.
    EXPECT_EQ(platform::findEdge(false), "");

    platform::AppWindowOptions options;
    options.address = numberedAddresses();
    options.profileDir = dir.path() + "\\Halvora Launcher\\WebView é";
    options.width = 1250;
    options.height = 750;
    options.titleMark = "Halvora";
    options.openDefault = [](const std::string&) -> Result<void> {
        ADD_FAILURE() << "Edge is there";
        return {};
    };
    platform::AppWindow window(options);
    ASSERT_TRUE(window.open().ok());
    HWND shown = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (shown = edgeWindow()) != nullptr; }, 10s));

    auto recorded = starts(dir.file("starts.json"));
    ASSERT_EQ(recorded.size(), 1u);
    std::vector<std::string> expected = {
        "--app=" + std::string(kUrl) + "1", "--user-data-dir=" + options.profileDir,
        "--window-size=1250,750", "--no-first-run", "--no-default-browser-check"};
    EXPECT_EQ(recorded[0], expected);
    EXPECT_TRUE(std::filesystem::is_directory(support::utf8Path(options.profileDir)));

    window.minimise();
    EXPECT_TRUE(waitUntil([&] { return IsIconic(shown) != FALSE; }, 5s));
    window.unminimise();
    EXPECT_TRUE(waitUntil([&] { return IsIconic(shown) == FALSE; }, 5s));
    window.setAlwaysOnTop(true);
    EXPECT_TRUE(topmost(shown));
    window.setAlwaysOnTop(false);
    EXPECT_FALSE(topmost(shown));
    window.hide();
    EXPECT_FALSE(IsWindowVisible(shown));
    window.minimise();
    window.show();
    EXPECT_TRUE(IsWindowVisible(shown));
    EXPECT_FALSE(IsIconic(shown));

    // Closed by the user, the window opens again on the next show, with a new address.
    window.close();
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(shown); }, 10s));
    window.setAlwaysOnTop(true);
    ASSERT_TRUE(waitUntil(
        [&] {
            window.show();
            return starts(dir.file("starts.json")).size() == 2;
        },
        10s));
    HWND reopened = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (reopened = edgeWindow()) != nullptr; }, 10s));
    expected[0] = "--app=" + std::string(kUrl) + "2";
    EXPECT_EQ(starts(dir.file("starts.json"))[1], expected);
    window.show();
    EXPECT_TRUE(topmost(reopened)) << "the setting holds for the reopened window";
    EXPECT_EQ(starts(dir.file("starts.json")).size(), 2u) << "a shown window is not opened again";
    window.close();
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(reopened); }, 10s));
}
