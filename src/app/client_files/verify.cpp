// The check of one client file against its manifest hash.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/client_files/client_files.hpp"
#include "platform/files/folder_files.hpp"
#include "support/hash.hpp"
#include "support/log.hpp"
#include "support/random.hpp"
#include "support/text.hpp"
#include "support/utf8_path.hpp"

namespace app::client_files {

namespace {

constexpr size_t kReadSize = 128 * 1024;

}  // namespace

// Reads the file in kReadSize chunks into an MD5 hasher. opened tells an unopenable file apart
// from a read or hash error, and hex is set only when neither occurred.
FileDigest md5File(const std::string& path) {
    FileDigest out;
    // Never through a link, and never waiting on a FIFO.
    auto opened = platform::openNoFollow(path, platform::OpenFor::Read);
    if (!opened) {
        out.error = opened.error();
        return out;
    }
    platform::OwnedFile file = std::move(*opened);
    out.opened = true;
    // Unbuffered: each read goes straight into the buffer below.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    auto buffer = std::make_unique_for_overwrite<char[]>(kReadSize);
    support::Hasher hasher(support::HashKind::Md5);
    while (true) {
        size_t got = std::fread(buffer.get(), 1, kReadSize, file.get());
        hasher.update(std::string_view(buffer.get(), got));
        // A short read marks either the end or an error, which ferror tells apart below. A file
        // whose size is an exact multiple of kReadSize ends with a zero-byte read that adds
        // nothing to the hash.
        if (got < kReadSize) break;
    }
    if (std::ferror(file.get())) {
        out.error = "read " + path + ": " + std::strerror(errno);
        return out;
    }
    auto digest = hasher.finish();
    if (!digest) {
        out.error = digest.error();
        return out;
    }
    out.hex = support::toHex(*digest);
    return out;
}

// True only for Keep, so a missing file is false, while a directory or an entry whose hash is
// ignored is true.
bool verifyFile(const std::string& path, const std::string& hash) {
    return checkFileWith(path, hash, [&path] { return md5File(path); }) == FileCheck::Keep;
}

FileCheck checkFileWith(const std::string& path, const std::string& hash,
                        const std::function<FileDigest()>& digest) {
    std::error_code error;
    std::filesystem::file_status status =
        std::filesystem::symlink_status(support::utf8Path(path), error);
    // Tested before the error code, so a missing path counts as Missing rather than Replace.
    if (status.type() == std::filesystem::file_type::not_found) return FileCheck::Missing;
    if (error) {
        logf("[VERIFY] Error stat file %s: %s", path.c_str(), error.message().c_str());
        return FileCheck::Replace;
    }
    // A directory at the path is left as it is, never replaced.
    if (status.type() == std::filesystem::file_type::directory) return FileCheck::Keep;
    // A link, a FIFO or a device is in the way of the file: it is replaced.
    if (status.type() != std::filesystem::file_type::regular) {
        logf("[VERIFY] Not a regular file: %s", path.c_str());
        return FileCheck::Replace;
    }
    // Entries with no hash and .html/.htm files are kept without being read.
    if (shouldIgnoreHash(path, hash)) return FileCheck::Keep;

    // The callback supplies the digest: a precomputed one from DigestAhead::take during the check
    // stage, or md5File in verifyFile.
    FileDigest found = digest();
    if (!found.opened) {
        logf("[VERIFY] Error opening file %s: %s", path.c_str(), found.error.c_str());
        return FileCheck::Replace;
    }
    if (!found.error.empty()) {
        logf("[VERIFY] Error hashing file %s: %s", path.c_str(), found.error.c_str());
        return FileCheck::Replace;
    }
    // Only the manifest hash is lowercased; the computed hex is compared as it stands, so an
    // uppercase manifest hash can still match.
    if (found.hex == support::toLowerAscii(hash)) return FileCheck::Keep;
    logf("[VERIFY] Hash mismatch for %s: expected %s, got %s", path.c_str(), hash.c_str(),
         found.hex.c_str());
    return FileCheck::Replace;
}

// Only the last dot of the last path component counts: "a.d/x" has no extension, while "page.HTML"
// and "x.tar.htm" are ignored. An empty hash is ignored whatever the name.
bool shouldIgnoreHash(std::string_view path, std::string_view hash) {
    if (hash.empty()) return true;
    size_t slash = path.find_last_of('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = last.find_last_of('.');
    if (dot == std::string_view::npos) return false;
    std::string extension = support::toLowerAscii(last.substr(dot));
    return extension == ".html" || extension == ".htm";
}

}  // namespace app::client_files
