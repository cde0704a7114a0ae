/*
 * Starts the real launcher and a trayer tray host as child processes, and finds their X windows by
 * title or class so the window and tray tests can check what is on screen.
 */
#include "testlib/native_launcher.hpp"

#include "testlib/launcher.hpp"

namespace testing_support {

bool launcherWindowViewable() {
    auto window = findWindow(kLauncherTitle);
    return window && window->viewable;
}

std::unique_ptr<ChildProcess> startNativeLauncher(
    const std::string& home, const std::string& display,
    std::map<std::string, std::optional<std::string>> extra) {
    // DISPLAY replaces any value the caller put in `extra`, so the window always goes to
    // `display`.
    extra["DISPLAY"] = display;
    return std::make_unique<ChildProcess>(std::vector<std::string>{launcherPath()},
                                          launcherEnvironment(home, true, std::move(extra)), home);
}

std::unique_ptr<ChildProcess> startTrayHost() {
    auto host = std::make_unique<ChildProcess>(
        std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                 "request", "--height", "32", "--transparent", "false"});
    // The result of the wait is dropped: the host is returned even if no panel appeared, and
    // callers check trayPanelShown().
    waitUntil(trayPanelShown, std::chrono::seconds(10));
    return host;
}

bool trayPanelShown() {
    return findViewableOfClass("trayer").has_value();
}

std::optional<XWindowState> xembedTrayIcon() {
    // The icon is only looked for under the panel's window, so a launcher window elsewhere on
    // screen does not count.
    auto panel = findViewableOfClass("trayer");
    if (!panel) return std::nullopt;
    return findViewableOfClass("HalvoraLauncher", panel->id);
}

}  // namespace testing_support
