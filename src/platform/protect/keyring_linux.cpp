/*
 * Keeps the data protection key as one Secret Service password, found by a single "purpose"
 * attribute under one schema, through libsecret's blocking calls. The password is a C string, so
 * the key's bytes are stored as hex text and decoded on load. Each GError is turned into a
 * prefixed message and freed by takeError.
 */
#include "platform/protect/keyring_linux.hpp"

#include <libsecret/secret.h>

#include "support/random.hpp"

namespace platform::keyring {

namespace {

// libsecret finds the end of the attribute list by the entry with a null name; lookup and store
// both pass "purpose" = kPurpose, so they address the same item.
const SecretSchema kSchema = {
    "org.halvora.Launcher.DataProtectionKey",
    SECRET_SCHEMA_NONE,
    {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

constexpr const char* kPurpose = "data-protection";
constexpr const char* kLabel = "Halvora Launcher data protection key";

// Takes ownership of `error` and frees it; a null error yields "unknown error".
std::string takeError(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return "secret service: " + message;
}

}  // namespace

Result<std::optional<std::string>> loadDataProtectionKey() {
    GError* error = nullptr;
    gchar* stored =
        secret_password_lookup_sync(&kSchema, nullptr, &error, "purpose", kPurpose, nullptr);
    if (error != nullptr) return fail(takeError(error));
    // A null result without an error means the keyring holds no key, which is not a failure.
    if (stored == nullptr) return std::optional<std::string>();
    std::optional<std::string> key = support::fromHex(stored);
    secret_password_free(stored);
    // fromHex rejects text that does not decode, which is reported as a damaged key.
    if (!key) return fail("secret service: the stored data protection key is damaged");
    return key;
}

Result<void> storeDataProtectionKey(std::string_view key) {
    std::string text = support::toHex(key);
    GError* error = nullptr;
    bool stored =
        secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, kLabel, text.c_str(),
                                   nullptr, &error, "purpose", kPurpose, nullptr);
    // Overwrites the hex text before `text` releases its buffer, whether or not the store
    // succeeded.
    std::fill(text.begin(), text.end(), '\0');
    if (!stored) return fail(takeError(error));
    return {};
}

}  // namespace platform::keyring
