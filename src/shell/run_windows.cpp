// The shell on Windows: the browser backend, its pages shown in an app-style
// Edge window of the launcher's own (or the default browser without Edge).
// HALVORA_SHELL=browser only serves the pages and prints their address.
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/browser_open/browser_open.hpp"
#include "platform/paths/paths.hpp"
#include "shell/app_window.hpp"
#include "shell/backends.hpp"
#include "support/log.hpp"

namespace shell {

namespace {

// Every page title holds it: it finds the window after Edge handed its start
// to a running instance of the same profile.
constexpr const char* kTitleMark = "Halvora";

detail::OpenPageWindow appWindowOpener(const WindowOptions& options) {
    int width = options.width;
    int height = options.height;
    return [width, height](std::function<std::string()> address) {
        platform::AppWindowOptions described;
        described.address = std::move(address);
        described.profileDir = platform::userDataDir() + "\\WebView";
        described.width = width;
        described.height = height;
        described.titleMark = kTitleMark;
        described.openDefault = platform::openInSystemBrowser;
        // Shared by the operations below; lives as long as the shell.
        auto window = std::make_shared<platform::AppWindow>(std::move(described));
        if (auto opened = window->open(); !opened) logf("[Shell] %s", opened.error().c_str());
        Window ops;
        ops.show = [window] { window->show(); };
        ops.hide = [window] { window->hide(); };
        ops.minimise = [window] { window->minimise(); };
        ops.unminimise = [window] { window->unminimise(); };
        ops.setAlwaysOnTop = [window](bool on) { window->setAlwaysOnTop(on); };
        ops.quit = [window] { window->close(); };
        return ops;
    };
}

}  // namespace

Result<void> run(WindowOptions options) {
    const char* chosen = std::getenv("HALVORA_SHELL");
    if (chosen != nullptr && std::string(chosen) == "browser") {
        return detail::runBrowser(std::move(options));
    }
    detail::OpenPageWindow opener = appWindowOpener(options);
    return detail::runBrowser(std::move(options), std::move(opener));
}

}  // namespace shell
