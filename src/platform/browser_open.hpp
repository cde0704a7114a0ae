#pragma once
// Opening an address in the user's browser. Callable from any thread.
#include <string>

#include "support/result.hpp"

namespace platform {

// Hands an http, https or mailto address to the desktop's opener (the program
// in HALVORA_BROWSER when set, else xdg-open) as one argument, never through
// a shell. Other schemes are refused.
Result<void> openInSystemBrowser(const std::string& url);

}  // namespace platform
