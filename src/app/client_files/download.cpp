// Download of one client file into the game folder.
#include <filesystem>

#include "app/client_files/client_files.hpp"
#include "net/download.hpp"
#include "net/web_api.hpp"
#include "platform/files/file_open.hpp"
#include "platform/files/folder_files.hpp"
#include "support/utf8_path.hpp"

namespace app::client_files {

namespace {

std::string parentOf(const std::string& path) {
    return support::utf8Text(support::utf8Path(path).parent_path());
}

// The manifest carries no modes: the game's programs must start after a download.
Result<void> markIfProgram(const std::string& path, std::optional<std::string_view> head) {
    auto marked = platform::markExecutableIfProgram(path, head);
    if (!marked) return fail(marked.error());
    return {};
}

}  // namespace

std::string partFolder(const std::string& gameFolder) {
    return gameFolder + "/" + kPartFolder;
}

std::optional<std::string> partPathOf(const std::string& gameFolder, std::string_view name) {
    auto path = resolveInGameFolder(partFolder(gameFolder), name);
    if (!path) return std::nullopt;
    return *path + ".part";
}

Result<void> downloadClientFile(net::Session& session, const config::Config& config,
                                const std::string& gameFolder, const FileEntry& entry,
                                const DownloadHooks& hooks) {
    auto url = clientFileURL(config, entry.Name);
    if (!url) return fail(url.error());
    auto target = resolveInGameFolder(gameFolder, entry.Name);
    auto part = partPathOf(gameFolder, entry.Name);
    if (!target || !part) return fail("not a path in the game folder: " + entry.Name);

    // Every folder on the way is a real one, and is held so while the file is fetched.
    auto partFolders = platform::holdRealFolders(gameFolder, parentOf(*part), true);
    if (!partFolders) return fail(partFolders.error());
    auto targetFolders = platform::holdRealFolders(gameFolder, parentOf(*target), true);
    if (!targetFolders) return fail(targetFolders.error());

    auto request = net::newApiRequest({.url = *url, .lowSpeed = hooks.lowSpeed});
    if (!request) return fail(request.error());
    std::optional<net::DigestCheck> check;
    if (!shouldIgnoreHash(*target, entry.Hash)) check.emplace(support::HashKind::Md5, entry.Hash);
    auto reply = net::downloadToFile(session, *request,
                                     {.path = *target,
                                      .partPath = *part,
                                      .onWritten = hooks.onWritten,
                                      .onBodyStart = hooks.onBodyStart,
                                      .cancelled = hooks.cancelled,
                                      .size = entry.Bytes,
                                      .check = check ? &*check : nullptr,
                                      .onWhole = markIfProgram});
    if (!reply) return fail(reply.error());
    if (reply->status != 200 && reply->status != 206) {
        return fail("HTTP error: " + std::to_string(reply->status) + " for " + *url);
    }
    return {};
}

}  // namespace app::client_files
