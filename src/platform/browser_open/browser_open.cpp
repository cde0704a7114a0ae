/*
 * Checks an address's scheme before anything is started, then routes it to an override program
 * from the configuration or to the per-OS desktop opener.
 */
#include "platform/browser_open/browser_open.hpp"

#include "config/config.hpp"
#include "platform/process/process.hpp"
#include "support/text.hpp"

namespace platform {

bool isOpenableURL(const std::string& url) {
    std::string lower = support::toLowerAscii(url);
    return support::startsWith(lower, "http://") || support::startsWith(lower, "https://") ||
           support::startsWith(lower, "mailto:");
}

Result<void> openInSystemBrowser(const std::string& url) {
    if (!isOpenableURL(url)) return fail("refused to open a non-web address");
    std::string custom = config::programOverride("HALVORA_BROWSER");
    // An empty override means none is configured.
    if (custom.empty()) return detail::openWithDesktop(url);
    ProcessSpec spec;
    spec.program = custom;
    spec.args = {url};
    auto started = startProcess(spec);
    if (!started) return fail(started.error());
    return {};
}

}  // namespace platform
