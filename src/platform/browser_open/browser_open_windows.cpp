#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "platform/browser_open/browser_open.hpp"
#include "support/os/com_windows.hpp"
#include "support/os/wide_windows.hpp"

namespace platform::detail {

Result<void> openWithDesktop(const std::string& url) {
    support::os::ComScope com(support::os::kShellApartment);
    auto code = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", support::os::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (code > 32) return {};
    return fail("ShellExecute failed with code " + std::to_string(code));
}

}  // namespace platform::detail
