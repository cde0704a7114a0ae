// Address parsing for the WinHTTP transport: absolute "scheme://authority"
// addresses with an optional path, query and fragment.
#include <charconv>

#include "net/detail.hpp"
#include "net/url.hpp"
#include "net/winhttp_windows.hpp"
#include "support/os/wide_windows.hpp"
#include "support/text.hpp"

namespace net {

namespace {

struct ParsedURL {
    std::string scheme;  // lower case
    std::string authority;
    std::string host;  // without brackets
    int port = 0;      // 0 when the address names none
    std::string path;  // as it stands, may be empty
    std::string rest;  // "?query#fragment" as it stands
};

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

Result<ParsedURL> parse(const std::string& url) {
    auto failure = [&](const char* reason) { return fail("parse \"" + url + "\": " + reason); };
    for (unsigned char c : url) {
        if (c <= ' ' || c == 0x7f) return failure("blank or control character in the address");
    }
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !isAlpha(url[0])) {
        return failure("no scheme");
    }
    ParsedURL parsed;
    for (char c : std::string_view(url).substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return failure("no scheme");
        }
    }
    parsed.scheme = support::toLowerAscii(std::string_view(url).substr(0, colon));
    if (url.compare(colon + 1, 2, "//") != 0) return failure("no authority");
    size_t start = colon + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    parsed.authority = url.substr(start, end - start);
    std::string_view hostPort(parsed.authority);
    // Anything up to the last "@" is user information and is not part of the host.
    if (size_t at = hostPort.rfind('@'); at != std::string_view::npos) {
        hostPort.remove_prefix(at + 1);
    }
    std::string_view port;
    // A bracketed host may hold only hex digits, colons and dots, and only ":port" may follow its
    // "]".
    if (!hostPort.empty() && hostPort.front() == '[') {
        size_t close = hostPort.find(']');
        if (close == std::string_view::npos) return failure("unclosed bracket in the host");
        parsed.host = std::string(hostPort.substr(1, close - 1));
        std::string_view after = hostPort.substr(close + 1);
        if (!after.empty() && after.front() != ':') return failure("bad host");
        if (!after.empty()) port = after.substr(1);
        if (parsed.host.empty() ||
            parsed.host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) {
            return failure("bad IPv6 address");
        }
    } else {
        // The first colon starts the port, so "h:1:2" reaches the port check with "1:2" and fails
        // there.
        size_t portColon = hostPort.find(':');
        parsed.host = std::string(hostPort.substr(0, portColon));
        if (portColon != std::string_view::npos) port = hostPort.substr(portColon + 1);
        if (parsed.host.empty()) return failure("no host");
        if (parsed.host.find_first_of("[]<>\"\\^`{|}") != std::string::npos) {
            return failure("bad host");
        }
    }
    if (!port.empty()) {
        auto [last, error] = std::from_chars(port.data(), port.data() + port.size(), parsed.port);
        if (error != std::errc() || last != port.data() + port.size() || parsed.port < 1 ||
            parsed.port > 65535) {
            return failure("bad port number");
        }
    }
    // end stands at the path's first "/", or already at "?", "#" or the end, in which case the
    // path is empty.
    size_t restStart = url.find_first_of("?#", end);
    if (restStart == std::string::npos) restStart = url.size();
    parsed.path = url.substr(end, restStart - end);
    parsed.rest = url.substr(restStart);
    return parsed;
}

// Percent escapes written with lower-case digits, as addresses come out of
// the launcher on every platform.
std::string lowerEscapes(std::string text) {
    // Stopping two short of the end keeps both digits of every escape in range; only A to F
    // change, so "%2F" becomes "%2f".
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] != '%') continue;
        for (size_t k = i + 1; k <= i + 2; ++k) {
            if (text[k] >= 'A' && text[k] <= 'F') text[k] = static_cast<char>(text[k] - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

namespace detail {

Result<void> checkURL(const std::string& url) {
    auto parsed = parse(url);
    if (!parsed) return fail(parsed.error());
    return {};
}

Result<Target> crackURL(const std::string& url) {
    auto parsed = parse(url);
    if (!parsed) return fail(parsed.error());
    if (parsed->scheme != "http" && parsed->scheme != "https") {
        return fail("unsupported protocol \"" + parsed->scheme + "\"");
    }
    Target target;
    target.secure = parsed->scheme == "https";
    target.host = support::os::widen(parsed->host);
    // A port of 0 means the address named none, so the scheme's default is used; a named port fits
    // INTERNET_PORT since parse holds it to 1..65535.
    target.port = static_cast<INTERNET_PORT>(parsed->port != 0 ? parsed->port
                                             : target.secure   ? 443
                                                               : 80);
    // The fragment stays with the client.
    std::string pathAndQuery = parsed->path.empty() ? "/" : parsed->path;
    pathAndQuery += parsed->rest.substr(0, parsed->rest.find('#'));
    target.path = support::os::widen(pathAndQuery);
    return target;
}

}  // namespace detail

Result<std::string> joinURLPath(const std::string& base, std::string_view path) {
    auto parsed = parse(base);
    if (!parsed) return fail(parsed.error());
    // The base's path is decoded first, keeping "+", so escapes already in it are not escaped
    // twice; the scheme comes back lower case, while authority, query and fragment are copied as
    // written.
    std::string joined = detail::escapePath(
        detail::cleanPath(detail::percentDecode(parsed->path, false) + "/" + std::string(path)));
    return parsed->scheme + "://" + parsed->authority + lowerEscapes(joined) + parsed->rest;
}

}  // namespace net
