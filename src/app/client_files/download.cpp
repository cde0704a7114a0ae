// Download of one client file into the game folder.
#include <filesystem>

#include "app/client_files/client_files.hpp"
#include "net/download.hpp"
#include "net/web_api.hpp"
#include "platform/files/file_open.hpp"
#include "support/log.hpp"
#include "support/utf8_path.hpp"

namespace app::client_files {

namespace {

// One transfer of `url` into `target`, through its part file.
Result<net::Response> fetch(net::Session& session, const std::string& url,
                            const std::string& target, const std::string& part,
                            const DownloadHooks& hooks) {
    // A request that cannot be formed fails here, before any transfer starts.
    auto request = net::newApiRequest({.url = url, .lowSpeed = hooks.lowSpeed});
    if (!request) return fail(request.error());
    return net::downloadToFile(session, *request,
                               {.path = target,
                                .partPath = part,
                                .onWritten = hooks.onWritten,
                                .onResumed = hooks.onResumed,
                                .cancelled = hooks.cancelled});
}

}  // namespace

std::string partFolder(const std::string& gameFolder) {
    return gameFolder + "/" + kPartFolder;
}

// The part path mirrors the entry's name under the part folder with ".part" added, e.g. "bin/game"
// becomes <game>/<kPartFolder>/bin/game.part; nullopt when the name resolves outside that folder.
std::optional<std::string> partPathOf(const std::string& gameFolder, std::string_view name) {
    auto path = resolveInGameFolder(partFolder(gameFolder), name);
    if (!path) return std::nullopt;
    return *path + ".part";
}

// Resolves the URL, target and part paths and creates both parent folders, then fetches. When a
// resumed (206) reply leaves a file that fails its hash, it deletes the target and fetches once
// more. Only a final status of 200 or 206 counts as success, followed by marking the file
// executable when it is a program.
Result<void> downloadClientFile(net::Session& session, const config::Config& config,
                                const std::string& gameFolder, const FileEntry& entry,
                                const DownloadHooks& hooks) {
    auto url = clientFileURL(config, entry.Name);
    if (!url) return fail(url.error());
    auto target = resolveInGameFolder(gameFolder, entry.Name);
    auto part = partPathOf(gameFolder, entry.Name);
    if (!target || !part) return fail("not a path in the game folder: " + entry.Name);

    // Both parent folders must exist before the transfer; a failure on either stops the download
    // with that folder's name in the error.
    for (const std::string& file : {*target, *part}) {
        std::filesystem::path parent = support::utf8Path(file).parent_path();
        std::error_code folderError;
        std::filesystem::create_directories(parent, folderError);
        if (folderError) {
            return fail("mkdir " + support::utf8Text(parent) + ": " + folderError.message());
        }
    }

    auto reply = fetch(session, *url, *target, *part, hooks);
    // A continued file is judged whole before it counts: a server that broke
    // its validator's promise would otherwise leave two versions stitched.
    if (reply && reply->status == 206 && !shouldIgnoreHash(*target, entry.Hash) &&
        !verifyFile(*target, entry.Hash)) {
        logf("[REPAIR] Resumed file %s does not match; fetching it whole", entry.Name.c_str());
        std::error_code ignored;
        // A removal error is ignored: the second fetch's reply decides the outcome.
        std::filesystem::remove(support::utf8Path(*target), ignored);
        reply = fetch(session, *url, *target, *part, hooks);
    }
    if (!reply) return fail(reply.error());
    // Any other status, e.g. 404, fails with the status and URL even though the transfer itself
    // returned a reply.
    if (reply->status != 200 && reply->status != 206) {
        return fail("HTTP error: " + std::to_string(reply->status) + " for " + *url);
    }
    // The manifest carries no modes: the game's programs must start after a download.
    auto marked = platform::markExecutableIfProgram(*target);
    if (!marked) return fail(marked.error());
    return {};
}

}  // namespace app::client_files
