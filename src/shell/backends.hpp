#pragma once
// The backends behind shell::run, which each OS picks in its shell_<os>.cpp.
#include <string>

#include "shell/shell.hpp"

namespace shell::detail {

// A desktop window of its own that shows the browser backend's pages (an
// app-style browser window): opened with `address`, which gives a new
// address with a one-time ticket for each start of the window, it answers
// the window operations that move it (show, hide, minimise, unminimise,
// setAlwaysOnTop, and quit, which closes it).
using OpenPageWindow = std::function<Window(std::function<std::string()> address)>;

// GTK window with a WebKit web view; fails when no display can be opened. Linux only.
Result<void> runNative(WindowOptions options);
// Loopback HTTP server that any browser can open; fails when it cannot listen.
// With `openPageWindow`, it shows its pages in that window, and the window
// operations act on it as well as reaching the page.
Result<void> runBrowser(WindowOptions options, OpenPageWindow openPageWindow = {});

}  // namespace shell::detail
