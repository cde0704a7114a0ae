#pragma once
// The native shell backend of Windows: a Win32 window holding a WebView2 view.
#include <string>

#include "shell/shell.hpp"
#include "shell/webview2_runtime_windows.hpp"

namespace shell::detail {

struct WebView2Setup {
    WebView2Runtime runtime;
    // The runtime's profile and caches; created when missing.
    std::string userDataFolder;
    // Development builds keep the developer tools and the default context menus.
    bool development = false;
};

// Runs the window on the calling thread (which becomes a single-threaded COM
// apartment and the UI thread) until it is closed for good. Fails, without
// having called the start-up hook, when the runtime cannot make the first
// web view; the caller may then show the pages another way.
Result<void> runWebView2(const WindowOptions& options, const WebView2Setup& setup);

}  // namespace shell::detail
