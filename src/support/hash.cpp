#include "support/hash.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "support/random.hpp"

namespace support {

struct Hasher::State {
    EVP_MD_CTX* context = nullptr;
    bool failed = false;
};

Hasher::Hasher(HashKind kind) : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    const EVP_MD* digest = kind == HashKind::Sha256 ? EVP_sha256() : EVP_md5();
    state_->failed =
        state_->context == nullptr || EVP_DigestInit_ex(state_->context, digest, nullptr) != 1;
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

namespace {

std::string digestOf(HashKind kind, std::string_view bytes) {
    Hasher hasher(kind);
    hasher.update(bytes);
    return hasher.finish().valueOr("");
}

}  // namespace

std::string sha256(std::string_view bytes) {
    return digestOf(HashKind::Sha256, bytes);
}
std::string md5(std::string_view bytes) {
    return digestOf(HashKind::Md5, bytes);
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

std::string sha256Hex(std::string_view bytes) {
    return toHex(sha256(bytes));
}
std::string md5Hex(std::string_view bytes) {
    return toHex(md5(bytes));
}
std::string hmacSha256Hex(std::string_view key, std::string_view message) {
    return toHex(hmacSha256(key, message));
}

Result<std::string> hashFileHex(HashKind kind, const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail("open " + path + ": " + std::strerror(errno));
    Hasher hasher(kind);
    std::string chunk(64 * 1024, '\0');
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        hasher.update(std::string_view(chunk.data(), static_cast<size_t>(file.gcount())));
    }
    if (file.bad()) return fail("read " + path + ": failed");
    auto digest = hasher.finish();
    if (!digest) return fail(digest.error());
    return toHex(*digest);
}

bool sameSecret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace support
