// Linux has no mandatory file locks: each operation runs once.
#include <filesystem>
#include <system_error>

#include "platform/files/file_moves.hpp"
#include "support/utf8_path.hpp"

namespace platform {

namespace fs = std::filesystem;

// The patience is ignored; on POSIX, fs::rename replaces an existing file at `to`.
Result<void> renameFile(const std::string& from, const std::string& to, std::chrono::milliseconds) {
    std::error_code error;
    fs::rename(support::utf8Path(from), support::utf8Path(to), error);
    if (error) return fail(error.message());
    return {};
}

Result<void> removeFile(const std::string& path, std::chrono::milliseconds) {
    std::error_code error;
    // fs::remove reports a missing path without setting an error, so an absent file counts as
    // removed.
    fs::remove(support::utf8Path(path), error);
    if (error) return fail(error.message());
    return {};
}

Result<void> removeTree(const std::string& path, std::chrono::milliseconds) {
    std::error_code error;
    // remove_all removes a symbolic link itself, not its target, and removes nothing without error
    // when the path is missing.
    fs::remove_all(support::utf8Path(path), error);
    if (error) return fail(error.message());
    return {};
}

}  // namespace platform
