#pragma once
// Data protection for the current user: bytes sealed with a key that only this
// user can read. Callable from any thread.
//
// Windows: DPAPI (CryptProtectData) for the current user, without extra
// entropy or prompts.
//
// Linux: AES-256-GCM with a random 32-byte key. The key lives in the user's
// keyring when a Secret Service answers on the session bus; else in
// $XDG_CONFIG_HOME/halvora-launcher/keys/data-protection.key (else under
// ~/.config), a 0600 file in a 0700 folder, created on first use. A key file
// found when the keyring holds no key moves into the keyring (and the file is
// removed), so blobs sealed before keep opening; a blob opens with either key.
// A protected blob is
//   "HLP" | version 0x01 | 12-byte random nonce | ciphertext | 16-byte tag,
// with the 4 header bytes authenticated as associated data. A key file that
// cannot be read (wrong size or type, readable by others, another owner) is
// moved aside as "data-protection.key.damaged-..." and a new key is created;
// blobs of the old key no longer open.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace platform {

// The protected blob, or an error when the user's key cannot be created or read.
Result<std::string> protectData(std::string_view plain);
// The original bytes, or an error when the blob is damaged, of another
// version, or was protected with another key (another user, a lost key file).
Result<std::string> unprotectData(std::string_view blob);

}  // namespace platform
