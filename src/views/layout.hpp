#pragma once
// The page shell every page shares: document head with the page libraries,
// title bar, toasts, update dialog, theme and update stores, and the page's
// hand-shake with the host.
#include <functional>
#include <string_view>

#include "views/html.hpp"

namespace views {

// Writes the whole document around `child`, in the theme of `h`.
void Layout(Html& h, std::string_view title, const std::function<void(Html&)>& child);

}  // namespace views
