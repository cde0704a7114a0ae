// Download of one client file into the game folder.
#include <filesystem>

#include "app/client_files/client_files.hpp"
#include "net/download.hpp"
#include "net/web_api.hpp"
#include "platform/file_open.hpp"

namespace app {

Result<void> downloadClientFile(net::Session& session, const config::Config& config,
                                const std::string& gameFolder, const std::string& name,
                                const std::function<void(int64_t)>& progress) {
    auto url = clientFileURL(config, name);
    if (!url) return fail(url.error());
    auto target = resolveInGameFolder(gameFolder, name);
    if (!target) return fail("not a path in the game folder: " + name);

    std::filesystem::path parent = std::filesystem::path(*target).parent_path();
    std::error_code folderError;
    std::filesystem::create_directories(parent, folderError);
    if (folderError) return fail("mkdir " + parent.string() + ": " + folderError.message());

    auto request = net::newApiRequest({.url = *url});
    if (!request) return fail(request.error());
    auto reply = net::downloadToFile(session, *request, {.path = *target, .onWritten = progress});
    if (!reply) return fail(reply.error());
    if (reply->status != 200) {
        return fail("HTTP error: " + std::to_string(reply->status) + " for " + *url);
    }
    // The manifest carries no modes: the game's programs must start after a download.
    auto marked = platform::markExecutableIfProgram(*target);
    if (!marked) return fail(marked.error());
    return {};
}

}  // namespace app
