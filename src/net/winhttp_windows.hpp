#pragma once
// Pieces of the WinHTTP transport shared by net/'s Windows files. For net/
// internals only.
#include <windows.h>
// windows.h first: winhttp.h needs its types.
#include <winhttp.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/cookie_jar.hpp"
#include "net/http.hpp"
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

// How long a request without any limit may take to connect: libcurl's own
// time-out, which the Linux transport keeps.
inline constexpr int kConnectWithoutLimitMs = 300000;

// The time limits of one exchange in WinHTTP's terms. Every wait gets the time
// left of the exchange's limit; a low-speed limit caps each wait at its period,
// so a wait without a byte for that long ends the transfer as a stall; without
// either, the waits have no end (but the connection's, kConnectWithoutLimitMs).
struct Deadline {
    std::optional<std::chrono::steady_clock::time_point> at{};
    std::optional<LowSpeedLimit> lowSpeed{};

    // The time left in milliseconds, 0 when there is no limit; nullopt once
    // the limit has passed.
    std::optional<int> remaining() const;
    // Applies the waits to every stage of the next call on `request`, the
    // wait for the answer's head included; false when no time is left.
    bool arm(HINTERNET request) const;
    // The text of a failed wait: the time limit, a stall, or the system's reason.
    std::string failure(const char* what, DWORD error) const;
};

}  // namespace net::detail
