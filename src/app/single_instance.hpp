#pragma once
// The single-instance guard: the first launcher listens on the loopback port;
// each connection to it brings that launcher's window forward.
#include <atomic>

#include "app/app.hpp"
#include "platform/loopback/loopback.hpp"

namespace app {

inline constexpr int kInstancePort = 54782;

// Serves connections on `listener` until `stop` is set (noticed within about a
// second) or accepting fails. For each connection it tries up to 10 times,
// 100 ms apart, to show, unminimise and briefly raise the window; then closes
// the connection unread. Runs on its own thread.
void runInstanceListener(const std::atomic<bool>& stop, platform::Socket listener, App& app);

// Shows, unminimises and raises the window for 100 ms.
void bringForward(const shell::Window& window);

}  // namespace app
