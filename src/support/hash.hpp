#pragma once
// Digests: SHA-256, MD5 and HMAC-SHA-256, one-shot or fed in pieces (for
// files read as streams), over OpenSSL on Linux and BCrypt on Windows.
// Callable from any thread.
#include <memory>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace support {

enum class HashKind { Sha256, Md5 };

// An incremental digest: feed bytes with update(), then take the result once.
class Hasher {
public:
    explicit Hasher(HashKind kind);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void update(std::string_view bytes);
    // The raw digest bytes, or an error when the crypto library failed at any step.
    // Call once; later updates and calls fail.
    Result<std::string> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Raw digests of `bytes`; empty only when the crypto library fails (out of memory).
std::string sha256(std::string_view bytes);
std::string md5(std::string_view bytes);
std::string hmacSha256(std::string_view key, std::string_view message);

// Lower-case hexadecimal digests, same failure rule.
std::string sha256Hex(std::string_view bytes);
std::string md5Hex(std::string_view bytes);
std::string hmacSha256Hex(std::string_view key, std::string_view message);
// Compares two secrets in time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

// Lower-case hexadecimal digest of a file read in 64 KiB pieces, or the
// reason the file could not be read.
Result<std::string> hashFileHex(HashKind kind, const std::string& path);

}  // namespace support
