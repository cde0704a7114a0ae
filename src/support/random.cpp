// Hexadecimal helpers over the OS's random source (randomBytes, per OS).
#include "support/random.hpp"

namespace support {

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
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0f];
    }
    return out;
}

}  // namespace support
