#pragma once
// Work on a detached thread of its own. Nothing escapes it: an exception from
// `work`, or a thread that cannot be started, is logged as "<what> failed:
// <reason>", and then `onFailure` runs (when given).
#include <functional>

namespace app {

void runInBackground(const char* what, std::function<void()> work,
                     std::function<void()> onFailure = {});

}  // namespace app
