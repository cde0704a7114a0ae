#pragma once
// AES-256-GCM authenticated encryption. Callable from any thread.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace support {

inline constexpr size_t kAesGcmKeySize = 32;
inline constexpr size_t kAesGcmNonceSize = 12;
inline constexpr size_t kAesGcmTagSize = 16;

// Encrypts `plaintext` and authenticates it together with `associated`.
// Returns the ciphertext followed by the 16-byte tag, or an error when the key
// or nonce has the wrong size or the cipher fails.
Result<std::string> aesGcmSeal(std::string_view key, std::string_view nonce,
                               std::string_view plaintext, std::string_view associated);

// Reverses aesGcmSeal. Returns the plaintext, or an error when the sizes are
// wrong or the tag does not match (another key, another nonce, changed bytes).
Result<std::string> aesGcmOpen(std::string_view key, std::string_view nonce,
                               std::string_view sealed, std::string_view associated);

}  // namespace support
