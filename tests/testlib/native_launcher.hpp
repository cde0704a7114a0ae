#pragma once
// The real launcher with its native window on the test's X server (DISPLAY),
// and a real system tray host beside it, for the window and tray tests.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "testlib/test_support.hpp"
#include "testlib/x11.hpp"

namespace testing_support {

// The title of the launcher's window.
inline constexpr const char* kLauncherTitle = "Halvora Launcher";

// Whether the launcher's window is shown.
bool launcherWindowViewable();

// Starts the launcher with its native window on `display`, its home folder
// `home` (also its working folder) and `extra` in its environment.
std::unique_ptr<ChildProcess> startNativeLauncher(
    const std::string& home, const std::string& display,
    std::map<std::string, std::optional<std::string>> extra = {});

// trayer, a system tray host for XEmbed icons, as a panel at the top right
// of the screen; waits up to 10 seconds for the panel (check with
// trayPanelShown()).
std::unique_ptr<ChildProcess> startTrayHost();
bool trayPanelShown();

// The launcher's XEmbed icon: its window inside the tray host's panel.
std::optional<XWindowState> xembedTrayIcon();

}  // namespace testing_support
