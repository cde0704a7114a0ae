#pragma once
// The launcher's tray icon: the way back to a hidden window, and the way to
// end the launcher through its menu.
#include "shell/shell.hpp"

namespace app::tray {

// Runs the tray icon until it is quit. Blocks: call it on a task of its own.
// The icon itself lives on the UI thread of `window`, a native window.
void runSystray(const shell::Window& window);

// Removes the tray icon and ends `runSystray`. Any thread; only the first call
// in the process does anything.
void quitSystray();

}  // namespace app::tray
