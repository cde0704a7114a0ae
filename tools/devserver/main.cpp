// The local stand-in for the service's web API, its echo services and its
// pictures, on 127.0.0.1.
//
//   halvora_devserver [--port N] [--port-file PATH] [--root DIR] [--launcher PATH]
//                     [--game PATH]
//
// --port 0 (the default) takes any free port; --port-file receives the chosen port as soon as
// the server listens (requests wait until the data below is in place); --root is the data folder
// (created when missing) that holds the demo client's files under "client/", written at each
// start: the stand-in game (tools/fakeclient, built beside this program; --game names another
// build of it, such as the Windows one, fakeclient.exe) under the game's two program names, a
// settings tool and some data. GitHub's side of the self-update is served under
// "/github": the latest release carries the launcher's own version and, with --launcher, that
// file as its Linux asset. LAUNCHER_SECRET sets the signature key, else the launcher's build
// default.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/config.hpp"
#include "github.hpp"
#include "platform/paths/paths.hpp"
#include "state.hpp"
#include "support/utf8_path.hpp"

namespace {

struct Options {
    int port = 0;
    std::string portFile;
    std::string root = "devserver-data";
    std::string launcher;
    std::string game;  // the stand-in game program; the build beside this one when empty
};

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (i + 1 >= argc) return false;
        std::string value = argv[++i];
        if (flag == "--port") {
            char* end = nullptr;
            long port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) return false;
            options.port = static_cast<int>(port);
        } else if (flag == "--port-file") {
            options.portFile = value;
        } else if (flag == "--root") {
            options.root = value;
        } else if (flag == "--launcher") {
            options.launcher = value;
        } else if (flag == "--game") {
            options.game = value;
        } else {
            return false;
        }
    }
    return true;
}

// Writes the port through a temporary file and a rename, so a reader never
// sees part of it.
bool writePortFile(const std::string& path, int port) {
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << port << "\n";
        if (!out) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

void printWelcome(const devserver::State& state, int port) {
    std::printf("Halvora local service on http://127.0.0.1:%d\n", port);
    std::printf("Demo accounts (e-mail / password):\n");
    for (const devserver::DemoUser& user : state.users) {
        if (user.otp.empty()) {
            std::printf("  %s / %s\n", user.email.c_str(), user.password.c_str());
        } else {
            std::printf("  %s / %s, one-time code %s\n", user.email.c_str(), user.password.c_str(),
                        user.otp.c_str());
        }
    }
}

// The stand-in game client, built beside this program for the same OS (so
// with the same file extension: ".exe" on Windows).
std::string standInGame() {
    std::filesystem::path self = support::utf8Path(platform::executablePath());
    return support::utf8Text(self.parent_path().parent_path() / "fakeclient" /
                             ("fakeclient" + self.extension().string()));
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--port N] [--port-file PATH] [--root DIR] [--launcher PATH] "
                     "[--game PATH]\n",
                     argv[0]);
        return 2;
    }

    config::Config built = config::Load();
    devserver::State state;
    state.secret = built.LauncherSecret;
    state.clientRoot = (std::filesystem::path(options.root) / "client").string();
    state.users = devserver::demoUsers();
    // The port is out before the demo data is ready (the release alone is the
    // launcher's executable, tens of megabytes): whoever waits for it starts at
    // once, and early requests wait in the listen queue until the routes serve.
    httplib::Server server;
    int port = options.port == 0
                   ? server.bind_to_any_port("127.0.0.1")
                   : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    if (!options.portFile.empty() && !writePortFile(options.portFile, port)) {
        std::fprintf(stderr, "cannot write %s\n", options.portFile.c_str());
        return 1;
    }
    printWelcome(state, port);

    if (auto written = devserver::writeDemoClient(
            state.clientRoot, options.game.empty() ? standInGame() : options.game);
        !written) {
        std::fprintf(stderr, "%s\n", written.error().c_str());
        return 1;
    }
    devserver::GitHubRelease release{std::string("v") + config::kCurrentVersion, {}};
    if (!options.launcher.empty()) {
        auto demo = devserver::demoRelease(std::string(config::kCurrentVersion), options.launcher);
        if (!demo) {
            std::fprintf(stderr, "%s\n", demo.error().c_str());
            return 1;
        }
        release = std::move(*demo);
    }

    devserver::addAuthRoutes(server, state);
    devserver::addDiscordRoutes(server, state);
    devserver::addNewsRoutes(server, state);
    devserver::addDownloadRoutes(server, state);
    devserver::addEchoAndImageRoutes(server, state);
    devserver::addGitHubRoutes(
        server, "/github", std::make_shared<const devserver::GitHubRelease>(std::move(release)));

    return server.listen_after_bind() ? 0 : 1;
}
