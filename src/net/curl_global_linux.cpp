/*
 * std::call_once runs curl_global_init just once; concurrent first callers wait until it returns.
 */
#include "net/curl_global_linux.hpp"

#include <curl/curl.h>

#include <mutex>

namespace net::detail {

void ensureCurlReady() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace net::detail
