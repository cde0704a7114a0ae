#pragma once
// Requests from outside to end the process (Linux: SIGINT and SIGTERM).
#include <functional>

namespace platform {

// Runs `handler` once, on a thread of its own, when the process is first asked
// to end; the request no longer ends the process by itself. Call once.
void onTerminationRequest(std::function<void()> handler);

}  // namespace platform
