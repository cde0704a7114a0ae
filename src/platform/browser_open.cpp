/*
 * Refuses anything but a web or mail address, then starts the program named in HALVORA_BROWSER
 * with the address as its one argument, or uses the desktop opener when that variable is unset or
 * empty.
 */
#include "platform/browser_open.hpp"

#include <cstdlib>

#include "platform/process.hpp"
#include "platform/shell_common.hpp"

namespace platform {

Result<void> openInSystemBrowser(const std::string& url) {
    if (!shell::detail::isOpenableURL(url)) return fail("refused to open a non-web address");
    const char* custom = std::getenv("HALVORA_BROWSER");
    if (custom == nullptr || *custom == '\0') return detail::openWithDesktop(url);
    ProcessSpec spec;
    spec.program = custom;
    spec.args = {url};
    auto started = startProcess(spec);
    if (!started) return fail(started.error());
    return {};
}

}  // namespace platform
