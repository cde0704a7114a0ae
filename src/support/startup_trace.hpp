#pragma once
// The start-up timeline. With HALVORA_TRACE_STARTUP=1 in the environment (read
// once, at the first question), each mark writes one log line
// "[Startup] +123.4 ms what": the time since the process started. Without it a
// mark only reads a flag. Callable from any thread.
#include <string_view>

namespace support {

bool startupTraceOn();

// Marks `what` now.
void traceStartup(std::string_view what);

// Marks `what` at a time taken elsewhere (the page's clock): milliseconds
// since the Unix epoch.
void traceStartupAt(std::string_view what, double epochMs);

namespace detail {
// When the process started, in milliseconds since the Unix epoch;
// `fallback` when the system does not say. Per OS.
double processStartEpochMs(double fallback);
}  // namespace detail

}  // namespace support
