/*
 * Seals and opens the versioned AES-GCM blob: sealBlob puts the header and nonce before
 * aesGcmSeal's output, and openBlob checks the header and least size, splits off the nonce and
 * authenticates the header again as associated data.
 */
#include "platform/protect/blob_linux.hpp"

#include "support/aes_gcm.hpp"

namespace platform {

namespace {

constexpr std::string_view kHeader{"HLP\x01", 4};

}  // namespace

Result<std::string> sealBlob(std::string_view key, std::string_view nonce, std::string_view plain) {
    auto sealed = support::aesGcmSeal(key, nonce, plain, kHeader);
    if (!sealed) return sealed;
    return std::string(kHeader) + std::string(nonce) + *sealed;
}

bool isProtectedBlob(std::string_view blob) {
    constexpr size_t kMinimum =
        kHeader.size() + support::kAesGcmNonceSize + support::kAesGcmTagSize;
    return blob.size() >= kMinimum && blob.substr(0, kHeader.size()) == kHeader;
}

Result<std::string> openBlob(std::string_view key, std::string_view blob) {
    if (!isProtectedBlob(blob)) return fail("not a protected blob of a known version");
    std::string_view nonce = blob.substr(kHeader.size(), support::kAesGcmNonceSize);
    // With a 4-byte header and 12-byte nonce, ciphertext and tag start at offset 16.
    return support::aesGcmOpen(key, nonce, blob.substr(kHeader.size() + nonce.size()), kHeader);
}

}  // namespace platform
