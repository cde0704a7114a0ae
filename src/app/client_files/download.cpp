// Download of one client file into the game folder.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/client_files/client_files.hpp"
#include "net/web_api.hpp"
#include "platform/file_open.hpp"

namespace app {

namespace {

constexpr size_t kChunkSize = 64 * 1024;

// The target file: created once the answer is known to be good, written in
// whole chunks, closed on every path.
struct TargetFile {
    TargetFile(std::string target, const std::function<void(int64_t)>& report)
        : path(std::move(target)), progress(report) {}
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    std::string path;
    const std::function<void(int64_t)>& progress;
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> chunk = std::make_unique<char[]>(kChunkSize);
    size_t filled = 0;
    std::string error;  // first failure of open, write or close

    ~TargetFile() {
        if (file != nullptr) std::fclose(file);
    }

    bool open() {
        file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return failed("open");
        std::setvbuf(file, nullptr, _IONBF, 0);  // chunks go straight to the disk
        return true;
    }

    // Collects bytes into chunks of 64 KiB and writes each full one.
    bool add(std::string_view bytes) {
        while (!bytes.empty()) {
            size_t take = std::min(kChunkSize - filled, bytes.size());
            std::memcpy(chunk.get() + filled, bytes.data(), take);
            filled += take;
            bytes.remove_prefix(take);
            if (filled == kChunkSize && !flush()) return false;
        }
        return true;
    }

    // Writes what is collected, then reports it.
    bool flush() {
        if (filled == 0 || file == nullptr) return true;
        if (std::fwrite(chunk.get(), 1, filled, file) != filled) return failed("write");
        auto written = static_cast<int64_t>(filled);
        filled = 0;
        progress(written);
        return true;
    }

    bool close() {
        int closed = std::fclose(file);
        file = nullptr;
        return closed == 0 || failed("close");
    }

    bool failed(const char* operation) {
        error = std::string(operation) + " " + path + ": " + std::strerror(errno);
        return false;
    }
};

}  // namespace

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

    TargetFile file(*target, progress);
    net::BodySink sink;
    sink.onHead = [&file](const net::Response& head) { return head.status == 200 && file.open(); };
    sink.onChunk = [&file](std::string_view bytes) { return file.add(bytes); };
    auto reply = session.send(*request, sink);
    if (!reply) return fail(reply.error());
    if (reply->status != 200) {
        return fail("HTTP error: " + std::to_string(reply->status) + " for " + *url);
    }
    if (!file.error.empty()) return fail(file.error);
    // Bytes that arrived before a transfer broke off are kept like the others.
    if (!file.flush()) return fail(file.error);
    if (!reply->bodyError.empty()) return fail(reply->bodyError);
    if (file.file == nullptr) return fail("no answer body from " + *url);
    if (!file.close()) return fail(file.error);
    // The manifest carries no modes: the game's programs must start after a download.
    auto marked = platform::markExecutableIfProgram(*target);
    if (!marked) return fail(marked.error());
    return {};
}

}  // namespace app
