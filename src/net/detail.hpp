#pragma once
// Pieces of net/ shared by its OS-specific files (libcurl on Linux): request
// checks and the path rules of joinURLPath. For net/ internals only.
#include <string>
#include <string_view>

#include "net/http.hpp"
#include "support/result.hpp"

namespace net::detail {

// Whether `request` can be sent: its method and header names are HTTP tokens,
// its header values hold no CR, LF or NUL, and its address parses. The first
// problem otherwise.
Result<void> checkRequest(const Request& request);

// Whether `url` parses as an address the client can use; the parser's reason
// ("parse \"URL\": ...") otherwise. Per OS.
Result<void> checkURL(const std::string& url);

// Resolves "." and "..", merges repeated "/" and drops a trailing "/" of a
// rooted path; ".." at the root stays at the root.
std::string cleanPath(std::string_view path);

// Percent-escapes every byte a path segment may not carry as it is; "/" stays.
std::string escapePath(std::string_view path);

// `text` with its %XX escapes decoded, and "+" read as a blank when
// `plusIsBlank` (a query part); a "%" without two hexadecimal digits stays.
std::string percentDecode(std::string_view text, bool plusIsBlank);

}  // namespace net::detail
