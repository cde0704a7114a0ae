/*
 * Seals and opens AES-256-GCM with OpenSSL's EVP interface. Each call checks sizes and gets a
 * context from begin that already holds the key, nonce and associated data. It then runs the
 * cipher and writes or checks the 16-byte tag kept after the ciphertext. The unique_ptr frees the
 * context on every return path.
 */
#include "support/aes_gcm.hpp"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace support {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* bytes(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

Result<void> checkSizes(std::string_view key, std::string_view nonce, size_t dataSize) {
    if (key.size() != kAesGcmKeySize) return fail("AES-GCM key must be 32 bytes");
    if (nonce.size() != kAesGcmNonceSize) return fail("AES-GCM nonce must be 12 bytes");
    // Lengths go to OpenSSL as int, so the combined size of text and associated data is capped
    // well below INT_MAX, and each part is then under it too.
    if (dataSize > INT_MAX / 2) return fail("AES-GCM input too large");
    return {};
}

// Starts an AES-256-GCM context for encryption or decryption and feeds the
// associated data; nullptr when OpenSSL refuses.
CipherContext begin(bool encrypt, std::string_view key, std::string_view nonce,
                    std::string_view associated) {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce),
                          encrypt ? 1 : 0) != 1 ||
        (!associated.empty() && EVP_CipherUpdate(context.get(), nullptr, &length, bytes(associated),
                                                 static_cast<int>(associated.size())) != 1)) {
        return CipherContext(nullptr, &EVP_CIPHER_CTX_free);
    }
    return context;
}

}  // namespace

Result<std::string> aesGcmSeal(std::string_view key, std::string_view nonce,
                               std::string_view plaintext, std::string_view associated) {
    if (auto sizes = checkSizes(key, nonce, plaintext.size() + associated.size()); !sizes) {
        return fail(sizes.error());
    }
    CipherContext context = begin(true, key, nonce, associated);
    if (!context) return fail("AES-GCM set-up failed");

    // GCM adds no padding, so EncryptUpdate writes exactly plaintext.size() bytes and Final writes
    // none, leaving the last 16 bytes for the tag.
    std::string out(plaintext.size() + kAesGcmTagSize, '\0');
    int length = 0;
    int finalLength = 0;
    if (EVP_EncryptUpdate(context.get(), bytes(out), &length, bytes(plaintext),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), bytes(out) + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kAesGcmTagSize,
                            bytes(out) + plaintext.size()) != 1) {
        return fail("AES-GCM encryption failed");
    }
    return out;
}

Result<std::string> aesGcmOpen(std::string_view key, std::string_view nonce,
                               std::string_view sealed, std::string_view associated) {
    if (auto sizes = checkSizes(key, nonce, sealed.size() + associated.size()); !sizes) {
        return fail(sizes.error());
    }
    // Checked before the subtraction below, so a 10-byte input fails here instead of wrapping
    // textSize around.
    if (sealed.size() < kAesGcmTagSize) return fail("AES-GCM input is shorter than its tag");
    CipherContext context = begin(false, key, nonce, associated);
    if (!context) return fail("AES-GCM set-up failed");

    size_t textSize = sealed.size() - kAesGcmTagSize;
    // Copied because the ctrl call takes a non-const pointer.
    std::string tag(sealed.substr(textSize));
    std::string out(textSize, '\0');
    int length = 0;
    int finalLength = 0;
    // OpenSSL wants a non-null output pointer even for empty input.
    unsigned char empty = 0;
    if (EVP_DecryptUpdate(context.get(), textSize > 0 ? bytes(out) : &empty, &length, bytes(sealed),
                          static_cast<int>(textSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kAesGcmTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), textSize > 0 ? bytes(out) + length : &empty,
                            &finalLength) != 1) {
        return fail("AES-GCM authentication failed");
    }
    return out;
}

}  // namespace support
