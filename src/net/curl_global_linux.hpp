#pragma once
// libcurl's process-wide set-up, done once before the first handle is made.

namespace net::detail {

// Runs curl_global_init the first time it is called; later calls do nothing.
// Callable from any thread.
void ensureCurlReady();

}  // namespace net::detail
