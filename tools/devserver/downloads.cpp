// "/downloads/info.json" (the manifest of the demo client, computed from the
// files on disk at each request) and "/downloads/client/..." serving them.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "state.hpp"
#include "support/hash.hpp"

namespace devserver {

namespace {

namespace fs = std::filesystem;

struct DemoFile {
    const char* name;
    std::string content;
};

// The stand-in game is one program in several roles, chosen by the name it is
// started under. A Windows build of it is the settings tool too (opened by
// the shell, it must be a Windows program); on Linux that is a small script.
std::vector<DemoFile> demoFiles(const std::string& game) {
    std::string world(150000, '\0');
    for (size_t i = 0; i < world.size(); ++i) world[i] = static_cast<char>(i * 7 % 251);
    bool windowsProgram = game.compare(0, 2, "MZ") == 0;
    return {
        {"DuskvaleClientX.exe", game},
        {"DuskvaleLauncher.exe", game},
        {"DuskConfig.exe",
         windowsProgram ? game
                        : "#!/bin/sh\necho 'Stand-in settings tool of the local service.' >&2\n"},
        {"data/readme.txt", "Demo client files served by the local service.\n"},
        {"data/world map.dat", world},
    };
}

// Every regular file under `root` as a manifest entry, in name order.
Json manifest(const std::string& root) {
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    Json entries = Json::array();
    for (const fs::path& file : files) {
        auto hash = support::hashFileHex(support::HashKind::Md5, file.string());
        if (!hash) continue;
        entries.push_back({{"Name", file.lexically_relative(root).generic_string()},
                           {"Bytes", static_cast<int64_t>(fs::file_size(file, error))},
                           {"Hash", *hash}});
    }
    return entries;
}

}  // namespace

Result<void> writeDemoClient(const std::string& folder, const std::string& gameProgram) {
    auto game = readFileBytes(gameProgram);
    if (!game || game->empty()) return fail("cannot read the stand-in game " + gameProgram);
    for (const DemoFile& file : demoFiles(*game)) {
        fs::path path = fs::path(folder) / file.name;
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << file.content;
        if (!out) return fail("cannot write " + path.string());
    }
    return {};
}

void addDownloadRoutes(httplib::Server& server, State& state) {
    server.Get("/downloads/info.json", [&state](const httplib::Request&, httplib::Response& res) {
        replyJson(res, 200, manifest(state.clientRoot));
    });
    // Static files: the mount point refuses paths that leave the folder.
    server.set_mount_point("/downloads/client", state.clientRoot);
}

}  // namespace devserver
