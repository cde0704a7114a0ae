// No native window yet: the seam for a build that has none (Windows, until its
// app-style browser window lands). The browser shell serves the pages and
// prints the address to open.
#include "platform/shell_backends.hpp"

namespace shell::detail {

Result<void> runNative(WindowOptions options) {
    return runBrowser(std::move(options));
}

}  // namespace shell::detail
