#pragma once
// Pieces of the WinHTTP transport shared by net/'s Windows files. For net/
// internals only.
#include <windows.h>
// windows.h first: winhttp.h needs its types.
#include <winhttp.h>

#include <memory>
#include <string>
#include <string_view>

#include "net/cookie_jar.hpp"
#include "support/result.hpp"

namespace net::detail {

// Where a request goes, in WinHTTP's terms.
struct Target {
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // path and query, as they stand in the address
    bool secure = false;
};

// An http or https address split for WinHTTP; the parser's reason otherwise.
Result<Target> crackURL(const std::string& url);

// A WinHTTP session handle with the system's proxy settings; null when it
// cannot be opened. Closed when the last owner lets go.
std::shared_ptr<void> openWinHttpSession();

// The session handle that holds `jar`'s cookies.
std::shared_ptr<void> jarSession(const CookieJar& jar);

// "`what`: " followed by WinHTTP's or the system's text for `code`.
std::string winhttpError(std::string_view what, DWORD code);

}  // namespace net::detail
