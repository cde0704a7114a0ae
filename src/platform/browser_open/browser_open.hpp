#pragma once
// Opening an address in the user's browser. Callable from any thread.
#include <string>

#include "support/result.hpp"

namespace platform {

// Whether an address may be handed to the system browser (http, https, mailto).
bool isOpenableURL(const std::string& url);

// Hands an http, https or mailto address to the program in HALVORA_BROWSER
// when set in a development build (as its one argument, never through a
// shell), else to the desktop's opener. Other schemes are refused.
Result<void> openInSystemBrowser(const std::string& url);

namespace detail {
// The desktop's opener, per OS: xdg-open on Linux, ShellExecuteW on Windows.
Result<void> openWithDesktop(const std::string& url);
}  // namespace detail

}  // namespace platform
