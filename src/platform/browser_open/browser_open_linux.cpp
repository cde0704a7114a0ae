/*
 * Starts xdg-open with the address as its one argument; success means only that the process
 * started, not that anything opened.
 */
#include "platform/browser_open/browser_open.hpp"
#include "platform/process/process.hpp"

namespace platform::detail {

Result<void> openWithDesktop(const std::string& url) {
    ProcessSpec spec;
    spec.program = "xdg-open";
    spec.args = {url};
    auto started = startProcess(spec);
    if (!started) return fail(started.error());
    return {};
}

}  // namespace platform::detail
