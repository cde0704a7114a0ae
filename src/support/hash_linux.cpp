// Hasher and HMAC over OpenSSL.
#include "support/hash.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace support {

namespace {

// The digest's implementation, looked up once: OpenSSL would look it up again
// on every initialisation, which costs more than hashing a small file.
const EVP_MD* digestOf(HashKind kind) {
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    if (kind == HashKind::Sha256) return sha256 != nullptr ? sha256 : EVP_sha256();
    return md5 != nullptr ? md5 : EVP_md5();
}

}  // namespace

struct Hasher::State {
    EVP_MD_CTX* context = nullptr;
    bool failed = false;
};

Hasher::Hasher(HashKind kind) : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    state_->failed = state_->context == nullptr ||
                     EVP_DigestInit_ex(state_->context, digestOf(kind), nullptr) != 1;
}

Hasher::~Hasher() {
    EVP_MD_CTX_free(state_->context);
}

void Hasher::update(std::string_view bytes) {
    if (state_->failed) return;
    state_->failed = EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1;
}

Result<std::string> Hasher::finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (state_->failed || EVP_DigestFinal_ex(state_->context, out, &length) != 1) {
        state_->failed = true;
        return fail("digest failed");
    }
    // A finished context takes no more input.
    state_->failed = true;
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string hmacSha256(std::string_view key, std::string_view message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), out,
             &length) == nullptr) {
        return "";
    }
    return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace support
