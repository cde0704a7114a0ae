#pragma once
// Toast notifications: the `toast-root` column and `window.pushToast`.
#include "views/html.hpp"

namespace views {

void Toast(Html& h);

}  // namespace views
