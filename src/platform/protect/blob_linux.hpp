#pragma once
// The protected blob of data protection on Linux:
//   "HLP" | version 0x01 | 12-byte nonce | ciphertext | 16-byte tag,
// AES-256-GCM with the 4 header bytes authenticated as associated data.
// Pure; any thread.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace platform {

// `plain` sealed with `key` and `nonce` (32 and 12 bytes) into a blob.
Result<std::string> sealBlob(std::string_view key, std::string_view nonce, std::string_view plain);

// Whether `blob` has the header and the least size of a blob of this version.
bool isProtectedBlob(std::string_view blob);

// The plain bytes of a blob sealed with `key`; an error when it is no blob of
// this version, or another key sealed it, or any byte of it changed.
Result<std::string> openBlob(std::string_view key, std::string_view blob);

}  // namespace platform
