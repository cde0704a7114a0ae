// The shell on Linux: the native window, or the browser backend when asked
// for (HALVORA_SHELL=browser) or when there is no display.
#include "shell/shell.hpp"

#include <cstdlib>
#include <string>

#include "shell/backends.hpp"
#include "support/log.hpp"

namespace shell {

namespace {

bool hasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

Result<void> run(WindowOptions options) {
    const char* chosen = std::getenv("HALVORA_SHELL");
    if ((chosen != nullptr && std::string(chosen) == "browser") || !hasDisplay()) {
        return detail::runBrowser(std::move(options));
    }
    return detail::runNative(std::move(options));
}

}  // namespace shell
