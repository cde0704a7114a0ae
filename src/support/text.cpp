/*
 * ASCII-only text helpers: case folding changes only A to Z, so the bytes of other UTF-8
 * characters compare unchanged. cookieValue walks a Cookie header one piece at a time, using
 * trimSpace and startsWith.
 */
#include "support/text.hpp"

#include <algorithm>

namespace support {

namespace {
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    // The size check comes first, so std::equal never reads past the end of `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a prefix longer than the text simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view trimSpace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    // find_last_not_of always finds a character here, because `first` already found one.
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::string cookieValue(std::string_view header, std::string_view name) {
    size_t at = 0;
    while (at < header.size()) {
        size_t end = std::min(header.find(';', at), header.size());
        std::string_view cookie = trimSpace(header.substr(at, end - at));
        // Requiring '=' right after the name keeps the name "a" from matching the cookie "ab=1".
        if (cookie.size() > name.size() && startsWith(cookie, name) && cookie[name.size()] == '=') {
            return std::string(cookie.substr(name.size() + 1));
        }
        // After the last piece, `end` is the header size, so `end + 1` passes it and ends the
        // loop.
        at = end + 1;
    }
    // A missing cookie and an empty value both give "".
    return "";
}

}  // namespace support
