// Hasher and HMAC over BCrypt.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "support/hash.hpp"

namespace support {

namespace {

// The algorithm providers, opened once and kept for the life of the process;
// nullptr when the system refuses.
BCRYPT_ALG_HANDLE provider(const wchar_t* algorithm, ULONG flags) {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, flags))) {
        return nullptr;
    }
    return handle;
}

BCRYPT_ALG_HANDLE digestProvider(HashKind kind) {
    static BCRYPT_ALG_HANDLE sha256 = provider(BCRYPT_SHA256_ALGORITHM, 0);
    static BCRYPT_ALG_HANDLE md5 = provider(BCRYPT_MD5_ALGORITHM, 0);
    return kind == HashKind::Sha256 ? sha256 : md5;
}

BCRYPT_ALG_HANDLE hmacProvider() {
    static BCRYPT_ALG_HANDLE hmac = provider(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    return hmac;
}

PUCHAR bytes(std::string_view text) {
    return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

// Feeds `data` in pieces that fit a ULONG; false when BCrypt refuses.
bool hashData(BCRYPT_HASH_HANDLE hash, std::string_view data) {
    while (!data.empty()) {
        ULONG piece = static_cast<ULONG>(std::min<size_t>(data.size(), 1u << 30));
        if (!BCRYPT_SUCCESS(BCryptHashData(hash, bytes(data), piece, 0))) return false;
        data.remove_prefix(piece);
    }
    return true;
}

Result<std::string> finishHash(BCRYPT_HASH_HANDLE hash) {
    ULONG length = 0, written = 0;
    if (!BCRYPT_SUCCESS(BCryptGetProperty(hash, BCRYPT_HASH_LENGTH,
                                          reinterpret_cast<PUCHAR>(&length), sizeof length,
                                          &written, 0))) {
        return fail("digest failed");
    }
    std::string out(length, '\0');
    if (!BCRYPT_SUCCESS(BCryptFinishHash(hash, bytes(out), length, 0))) {
        return fail("digest failed");
    }
    return out;
}

}  // namespace

struct Hasher::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = false;
};

Hasher::Hasher(HashKind kind) : state_(std::make_unique<State>()) {
    BCRYPT_ALG_HANDLE algorithm = digestProvider(kind);
    state_->failed =
        algorithm == nullptr ||
        !BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Hasher::~Hasher() {
    if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
}

void Hasher::update(std::string_view bytes) {
    if (state_->failed) return;
    state_->failed = !hashData(state_->hash, bytes);
}

Result<std::string> Hasher::finish() {
    if (state_->failed) return fail("digest failed");
    // A finished hash takes no more input.
    state_->failed = true;
    return finishHash(state_->hash);
}

std::string hmacSha256(std::string_view key, std::string_view message) {
    BCRYPT_ALG_HANDLE algorithm = hmacProvider();
    // HMAC pads its key with zero bytes, so an empty key is the key "\0",
    // which BCrypt takes where it may refuse a secret of no bytes.
    std::string_view secret = key.empty() ? std::string_view("\0", 1) : key;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (algorithm == nullptr || secret.size() > ULONG_MAX ||
        !BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, bytes(secret),
                                         static_cast<ULONG>(secret.size()), 0))) {
        return "";
    }
    Result<std::string> digest =
        hashData(hash, message) ? finishHash(hash) : Result<std::string>(fail("digest failed"));
    BCryptDestroyHash(hash);
    return digest.valueOr("");
}

}  // namespace support
