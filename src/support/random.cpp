// Hexadecimal helpers over the OS's random source (randomBytes, per OS).
#include "support/random.hpp"

namespace support {

// A failure of randomBytes is passed on with the same message.
Result<std::string> randomHex(size_t count) {
    auto bytes = randomBytes(count);
    if (!bytes) return fail(bytes.error());
    return toHex(*bytes);
}

std::string toHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // Each byte gives two digits, high half first: 0xa3 gives "a" then "3".
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0f];
    }
    return out;
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> fromHex(std::string_view text) {
    // An odd length cannot pair into bytes, so "abc" is rejected before any digit is read.
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hexDigit(text[i]);
        int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The digits pair high then low: "7F" gives 7 * 16 + 15 = 127.
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

}  // namespace support
