#pragma once
// The single-instance guard: the first launcher listens on the loopback port;
// each connection to it brings that launcher's window forward.
#include <atomic>
#include <functional>

#include "platform/loopback/loopback.hpp"
#include "shell/shell.hpp"

namespace app::single_instance {

inline constexpr int kInstancePort = 54782;

// The window context, or null while the window does not exist yet.
using WindowLookup = std::function<const shell::Window*()>;

// Serves connections on `listener` until `stop` is set (noticed within about a
// second) or accepting fails. For each connection it tries up to 10 times,
// 100 ms apart, to find the window through `window` and show, unminimise and
// briefly raise it; then closes the connection unread. Runs on its own thread.
void runInstanceListener(const std::atomic<bool>& stop, platform::Socket listener,
                         const WindowLookup& window);

// Shows, unminimises and raises the window for 100 ms.
void bringForward(const shell::Window& window);

}  // namespace app::single_instance
