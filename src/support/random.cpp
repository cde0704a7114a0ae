#include "support/random.hpp"

#include <openssl/rand.h>

namespace support {

Result<std::string> randomBytes(size_t count) {
    std::string bytes(count, '\0');
    if (count > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        return fail("random source failed");
    }
    return bytes;
}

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
