#pragma once
// The two backends behind shell::run.
#include "platform/shell.hpp"

namespace shell::detail {

// GTK window with a WebKit web view; fails when no display can be opened.
Result<void> runNative(WindowOptions options);
// Loopback HTTP server that any browser can open; fails when it cannot listen.
Result<void> runBrowser(WindowOptions options);

}  // namespace shell::detail
