// The path rules of joinURLPath, shared by its OS-specific parsers.
#include <vector>

#include "net/detail.hpp"
#include "net/url.hpp"
#include "support/random.hpp"

namespace net::detail {

// Decodes each %XX whose two following characters support::fromHex reads as a byte, then skips
// past them; any other "%", or one with fewer than two characters after it, is copied as it
// stands. With plusIsBlank, "+" becomes a blank, so "a+b%20c" gives "a b c", and without it gives
// "a+b c".
std::string percentDecode(std::string_view text, bool plusIsBlank) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (plusIsBlank && text[i] == '+') {
            out += ' ';
        } else if (auto byte = text[i] == '%' && i + 2 < text.size()
                                   ? support::fromHex(text.substr(i + 1, 2))
                                   : std::nullopt) {
            out += *byte;
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits on "/", drops empty and "." parts and lets ".." remove the part before it, never going
// above the root: "/a/./b//../c/" gives "/a/c", "/../x" gives "/x", and an empty or all-slash path
// gives "/".
std::string cleanPath(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

// Keeps letters, digits and the listed marks and writes every other byte as %XX with upper-case
// digits, "%" included, so a blank becomes %20; both callers decode the base's path first so its
// escapes are not escaped twice. The cast to unsigned char keeps bytes of 0x80 and up within
// kHex's 16 digits.
std::string escapePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                     (byte >= '0' && byte <= '9') ||
                     std::string_view("-._~$&+,/:;=@").find(c) != std::string_view::npos;
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        }
    }
    return out;
}

}  // namespace net::detail

namespace net {

std::string decodePath(std::string_view path) {
    return detail::percentDecode(path, false);
}

}  // namespace net
