#pragma once
// Conventions every request of the launcher follows: the common header set,
// the rule that joins the web API's base address with a path, and the one
// builder that puts a request together.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "net/cookie_jar.hpp"
#include "net/http.hpp"

namespace net {

// Sets the six common header fields (User-Agent, Accept, Accept-Language,
// Connection, Cache-Control, Pragma), each replacing any earlier value.
void setHeaders(Request& request);

// Most bytes of an answer read into memory: the web API's answers, the
// manifest and GitHub's release answer.
inline constexpr size_t kApiBodyLimit = size_t{8} << 20;
// The public address echo services answer with one address.
inline constexpr size_t kEchoBodyLimit = size_t{4} << 10;

// What a request of the launcher carries besides the common header set.
// Every member has an initializer, so a designated initializer names only
// what it sets.
struct ApiRequest {
    std::string method = "GET";
    std::string url{};
    std::string body{};
    bool jsonBody = false;  // adds "Content-Type: application/json" after the common set
    std::optional<std::chrono::milliseconds> timeLimit{};  // the whole exchange; none: no limit
    CookieJar* jar = nullptr;  // the session's cookie store; none: no cookies at all
    // Cap of a body read into memory (Request::bodyLimit); streamed bodies have none.
    std::optional<size_t> bodyLimit = kApiBodyLimit;
};

// The request of `spec` with the common header set; fails like newRequest
// when it cannot be built. Callable from any thread.
Result<Request> newApiRequest(ApiRequest spec);

// The web API address of `path`: Config.BaseURL with one trailing "/" removed,
// followed by `path` (which starts with "/").
std::string apiURL(const config::Config& config, std::string_view path);

}  // namespace net
