#pragma once
// Address helpers. Callable from any thread.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace net {

// `base` with `path` ("/"-separated, not escaped) appended to its own path.
// The joined path is cleaned ("." and ".." parts resolved, repeated "/"
// merged, no trailing "/") and percent-escaped where a path needs it (a blank
// becomes %20); scheme, host, port and query of `base` stay. Returns the
// parser's reason when `base` is not an absolute http(s)-style address.
Result<std::string> joinURLPath(const std::string& base, std::string_view path);

// `path` (an address's path) with its %XX escapes decoded; a "%" without two
// hexadecimal digits stays.
std::string decodePath(std::string_view path);

}  // namespace net
