// The client manifest and the rules for its names.
#include <filesystem>

#include "app/client_files/client_files.hpp"
#include "net/url.hpp"
#include "support/json.hpp"
#include "support/utf8_path.hpp"

namespace app::client_files {

namespace {

namespace fs = std::filesystem;
using support::Json;

// `path` cleaned, without a trailing separator.
fs::path cleaned(const fs::path& path) {
    // lexically_normal keeps a trailing separator, e.g. "a/b/" stays "a/b/"; dropping it lets
    // folder and file compare alike in lexically_relative, while a bare root is kept.
    fs::path out = path.lexically_normal();
    if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
    return out;
}

}  // namespace

// A JSON null body yields an empty list, and null array elements become default entries. Any other
// non-object element, or a member that readOptionalMember rejects, makes the whole manifest
// invalid.
std::optional<std::vector<FileEntry>> decodeManifest(std::string_view body) {
    std::optional<Json> parsed = support::parseJson(body);
    if (!parsed) return std::nullopt;
    std::vector<FileEntry> entries;
    if (parsed->is_null()) return entries;
    if (!parsed->is_array()) return std::nullopt;
    entries.reserve(parsed->size());
    for (const Json& element : *parsed) {
        FileEntry entry;
        if (!element.is_null()) {
            if (!element.is_object() || !support::readOptionalMember(element, "Name", entry.Name) ||
                !support::readOptionalMember(element, "Bytes", entry.Bytes) ||
                !support::readOptionalMember(element, "Hash", entry.Hash)) {
                return std::nullopt;
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::string> resolveInGameFolder(const std::string& gameFolder,
                                               std::string_view name) {
    // One leading slash is dropped, so "/bin/x" and "bin/x" name the same file; a name with an
    // embedded NUL is refused.
    if (name.starts_with('/')) name.remove_prefix(1);
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    // Joined as text: a name that still starts with "/" must not replace the folder.
    fs::path folder = cleaned(support::utf8Path(gameFolder));
    fs::path full = cleaned(support::utf8Path(gameFolder + "/" + std::string(name)));
    fs::path relative = full.lexically_relative(folder);
    // The name must stay inside the folder after normalising, e.g. "../x" gives a relative path
    // starting with ".."; an empty result is refused too.
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return support::utf8Text(full);
}

Result<std::string> clientFileURL(const config::Config& config, std::string_view name) {
    // The name, less one leading slash, goes under /downloads/client/ on the trimmed base URL;
    // joinURLPath's result, a failure included, is returned as it is.
    if (name.starts_with('/')) name.remove_prefix(1);
    return net::joinURLPath(config::trimBaseURL(config.BaseURL),
                            "/downloads/client/" + std::string(name));
}

}  // namespace app::client_files
