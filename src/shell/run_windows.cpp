// The shell on Windows: the launcher's own window on the system's WebView2
// runtime; without a usable runtime, the browser backend opened in the
// default browser, whose pages tell the user that the runtime is missing.
// HALVORA_SHELL=browser only serves the pages and prints their address.
#include <cstdlib>
#include <string>

#include "platform/browser_open/browser_open.hpp"
#include "platform/paths/paths.hpp"
#include "shell/backends.hpp"
#include "shell/webview2_windows.hpp"
#include "support/log.hpp"

namespace shell {

namespace {

// The pages in the default browser, for want of the launcher's own window.
detail::BrowserFallback defaultBrowser() {
    detail::BrowserFallback fallback;
    fallback.open = [](const std::string& address) {
        auto opened = platform::openInSystemBrowser(address);
        if (!opened) logf("[Shell] Cannot open the default browser: %s", opened.error().c_str());
    };
    fallback.notice = "webview2-missing";
    return fallback;
}

}  // namespace

Result<void> run(WindowOptions options) {
    const char* chosen = std::getenv("HALVORA_SHELL");
    if (chosen != nullptr && std::string(chosen) == "browser") {
        return detail::runBrowser(std::move(options));
    }
    detail::WebView2Setup setup;
    setup.development = HALVORA_DEVELOPMENT != 0;
    // The runtime reads some of these itself; only developers may set them.
    if (!setup.development) detail::dropWebView2Overrides();
    auto runtime = detail::findWebView2Runtime(setup.development);
    if (runtime) {
        logf("[Shell] WebView2 runtime %s in %s", runtime->version.c_str(),
             runtime->folder.c_str());
        setup.runtime = *runtime;
        setup.userDataFolder = platform::userDataDir() + "\\WebView2";
        auto ran = detail::runWebView2(options, setup);
        if (ran) return ran;
        logf("[Shell] Cannot show the launcher's window: %s", ran.error().c_str());
    } else {
        logf("[Shell] %s", runtime.error().c_str());
    }
    logf("[Shell] Opening the launcher in the default browser");
    return detail::runBrowser(std::move(options), defaultBrowser());
}

}  // namespace shell
