/*
 * Reads HALVORA_TRACE_STARTUP once into a function-local static. When the setting is "1", each
 * mark is logged as its offset from the process start time the OS reports.
 */
#include "support/startup_trace.hpp"

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/log.hpp"

namespace support {

namespace {

double nowEpochMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// The first time anything here ran: the origin when the system cannot say
// when the process started.
const double firstSeenMs = nowEpochMs();

struct Trace {
    bool on = false;
    double startMs = 0;
};

const Trace& trace() {
    // The static is built on the first call, and C++ makes that start-up thread-safe, so later
    // calls only read it.
    static const Trace value = [] {
        const char* setting = std::getenv("HALVORA_TRACE_STARTUP");
        Trace t;
        // Only the exact text "1" turns tracing on; values such as "true" or "01" leave it off.
        t.on = setting != nullptr && std::string(setting) == "1";
        // The process start time is looked up only when tracing is on.
        if (t.on) t.startMs = detail::processStartEpochMs(firstSeenMs);
        return t;
    }();
    return value;
}

}  // namespace

bool startupTraceOn() {
    return trace().on;
}

void traceStartup(std::string_view what) {
    // The clock is read only when tracing is on.
    if (trace().on) traceStartupAt(what, nowEpochMs());
}

void traceStartupAt(std::string_view what, double epochMs) {
    const Trace& t = trace();
    if (!t.on) return;
    logf("[Startup] +%.1f ms %.*s", epochMs - t.startMs, static_cast<int>(what.size()),
         what.data());
}

}  // namespace support
