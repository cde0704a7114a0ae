#pragma once
// Bytes from the system's cryptographic random source. Callable from any thread.
#include <string>

#include "support/result.hpp"

namespace support {

// `count` random bytes, or an error when the random source fails.
Result<std::string> randomBytes(size_t count);
// Lower-case hexadecimal text of `count` random bytes (2 * count characters).
Result<std::string> randomHex(size_t count);
// Lower-case hexadecimal form of any bytes.
std::string toHex(std::string_view bytes);

}  // namespace support
