#pragma once
// The answers of the Discord sign-in's loopback callback: small pages that the
// system browser shows when the web site sends it back to the launcher.
#include <string>
#include <string_view>

namespace views {

// "Login Successful"; the page closes its window at once.
std::string CallbackSuccessPage();

// "Login Failed" with `error` shown as plain text; the page closes its window
// after 3 seconds.
std::string CallbackFailurePage(std::string_view error);

}  // namespace views
