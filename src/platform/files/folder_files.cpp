/*
 * Works out, by path text alone, the chain of folders from just below a base down to a target
 * folder, and creates a base along with its missing parents.
 */
#include "platform/files/folder_files.hpp"

#include "support/utf8_path.hpp"

namespace platform::detail {

namespace fs = std::filesystem;

Result<std::vector<fs::path>> foldersBelow(const std::string& base, const std::string& folder) {
    std::vector<fs::path> folders;
    if (folder == base) return folders;
    fs::path root = support::utf8Path(base).lexically_normal();
    fs::path relative = support::utf8Path(folder).lexically_normal().lexically_relative(root);
    // After normalising, a target outside the base gives a relative path starting with "..", or an
    // empty one when the roots differ.
    if (relative.empty() || *relative.begin() == "..") {
        return fail(folder + " is not in " + base);
    }
    fs::path path = root;
    for (const fs::path& part : relative) {
        // Empty and "." parts add nothing, so a target that names the base with a trailing slash
        // yields no folders; base /g with folder /g/a/b yields /g/a, then /g/a/b.
        if (part.empty() || part == ".") continue;
        path /= part;
        folders.push_back(path);
    }
    return folders;
}

Result<void> makeBase(const std::string& base) {
    std::error_code error;
    fs::create_directories(support::utf8Path(base), error);
    if (error) return fail("mkdir " + base + ": " + error.message());
    return {};
}

}  // namespace platform::detail
