#pragma once
// The backends behind shell::run, which each OS picks in its run_<os>.cpp.
#include <functional>
#include <string>

#include "shell/shell.hpp"

namespace shell::detail {

// How the browser backend stands in for a window of the launcher's own that
// cannot be shown: `open` hands the pages' address (with a one-time ticket,
// never the token) to a browser, and the pages show the user `notice` (a name
// the pages know, such as "webview2-missing"; "" for none). The tray then
// goes with the pages.
struct BrowserFallback {
    std::function<void(const std::string& address)> open;
    std::string notice;
};

// GTK window with a WebKit web view; fails when no display can be opened. Linux only.
Result<void> runNative(WindowOptions options);
// Loopback HTTP server that any browser can open; fails when it cannot listen.
Result<void> runBrowser(WindowOptions options, BrowserFallback fallback = {});

}  // namespace shell::detail
