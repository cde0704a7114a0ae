#pragma once
// Bytes from the system's cryptographic random source. Callable from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace support {

// `count` random bytes, or an error when the random source fails.
Result<std::string> randomBytes(size_t count);
// Lower-case hexadecimal text of `count` random bytes (2 * count characters).
Result<std::string> randomHex(size_t count);
// Lower-case hexadecimal form of any bytes.
std::string toHex(std::string_view bytes);
// The bytes whose hexadecimal form (either case) is `text`; nullopt when its
// length is odd or it holds anything but hexadecimal digits.
std::optional<std::string> fromHex(std::string_view text);

}  // namespace support
