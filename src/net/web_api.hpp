#pragma once
// Conventions every request of the launcher follows: the common header set and
// the rule that joins the web API's base address with a path.
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "net/http.hpp"

namespace net {

// Sets the six common header fields (User-Agent, Accept, Accept-Language,
// Connection, Cache-Control, Pragma), each replacing any earlier value.
void setHeaders(Request& request);

// The web API address of `path`: Config.BaseURL with one trailing "/" removed,
// followed by `path` (which starts with "/").
std::string apiURL(const config::Config& config, std::string_view path);

}  // namespace net
