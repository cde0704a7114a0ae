// The digest helpers that do not depend on the crypto library: one-shot
// digests over Hasher, hexadecimal forms, file digests and the comparison of
// secrets. Hasher and hmacSha256 come from the OS-specific file.
#include "support/hash.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "support/random.hpp"
#include "support/utf8_path.hpp"

namespace support {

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
    std::ifstream file(utf8Path(path), std::ios::binary);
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
    if (a.size() != b.size()) return false;
    // Every byte is looked at, wherever the first difference lies.
    volatile unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace support
