#pragma once
// The data protection key in the user's keyring, through the Secret Service
// (GNOME Keyring, KWallet, KeePassXC, ...) on the session bus. Linux only;
// for platform/protect_linux.cpp. Callable from any thread; each call may wait
// for the service (and for the user, when the keyring asks to be unlocked).
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace platform::keyring {

// The stored key's bytes, nullopt when the keyring holds none, or an error
// when no Secret Service answers (no session bus, no service, locked and not
// unlocked, or a stored value that is not a key).
Result<std::optional<std::string>> loadDataProtectionKey();

// Stores `key` in the default collection, replacing a stored one.
Result<void> storeDataProtectionKey(std::string_view key);

}  // namespace platform::keyring
