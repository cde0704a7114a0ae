// The Debian package, unpacked into a throw-away root and run from there as a
// packaged launcher runs: from a folder it cannot write. Runs when
// HALVORA_TEST_DEB names the package (the "package.deb" test builds it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/self_update/self_update.hpp"
#include "testlib/http_server.hpp"
#include "testlib/launcher.hpp"
#include "testlib/test_support.hpp"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAppId = "example.halvora.Launcher";

// A PNG's width and height from its header; {0, 0} when it is not a PNG.
std::pair<int, int> pngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto number = [&](size_t at) {
        int value = 0;
        for (size_t i = at; i < at + 4; ++i)
            value = value * 256 + static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return {number(16), number(20)};
}

// A GitHub stand-in whose latest release is newer than any launcher and
// carries a verifiable Linux build.
struct NewerRelease {
    HttpServer http;
    NewerRelease() {
        http.server().Get(R"(/repos/.*/releases/latest)", [this](const httplib::Request&,
                                                                 httplib::Response& response) {
            std::string asset = "HalvoraLauncher-9.9.9" + std::string(platform::installerSuffix());
            support::Json release{{"tag_name", "v9.9.9"},
                                  {"assets",
                                   {{{"name", asset},
                                     {"browser_download_url", http.url("/download/" + asset)},
                                     {"digest", "sha256:" + std::string(64, 'a')}}}}};
            response.set_content(release.dump(), "application/json");
        });
        http.start();
    }
};

}  // namespace

TEST(Package,
     InstalledLauncherKeepsItsGameFolderInTheUsersDataAndLeavesUpdatesToThePackageManager) {
    const char* deb = std::getenv("HALVORA_TEST_DEB");
    if (deb == nullptr) GTEST_SKIP() << "HALVORA_TEST_DEB names no package";

    TempDir root;
    ChildProcess unpack({"dpkg", "-x", deb, root.path()});
    ASSERT_EQ(unpack.wait(60s), 0) << unpack.errorOutput();

    // What the package holds besides the executable.
    std::string launcher = root.file("usr/games/halvora-launcher");
    ASSERT_TRUE(std::filesystem::exists(launcher));
    std::string desktop =
        readFile(root.file("usr/share/applications/" + std::string(kAppId) + ".desktop"));
    EXPECT_NE(desktop.find("Categories=Game;"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find(std::string("Icon=") + kAppId), std::string::npos) << desktop;
    EXPECT_TRUE(std::filesystem::exists(
        root.file("usr/share/metainfo/" + std::string(kAppId) + ".metainfo.xml")));
    for (int size : {16, 32, 48, 64, 128}) {
        std::string icon = root.file("usr/share/icons/hicolor/" + std::to_string(size) + "x" +
                                     std::to_string(size) + "/apps/" + kAppId + ".png");
        EXPECT_EQ(pngSize(readFile(icon)), std::make_pair(size, size)) << icon;
    }

    // Run it the way an installed launcher runs: its folder cannot be written
    // (a read-only mount in a mount namespace of its own, which holds even for root).
    TempDir home;
    NewerRelease github;
    auto env = launcherEnvironment(home.path(), false, {{"GITHUB_API_URL", github.http.url()}});
    std::string readOnly =
        "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" \"$1\" && "
        "exec \"$1/usr/games/halvora-launcher\"";
    auto running = BrowserLauncher::start(
        env, home.path(), {"unshare", "-m", "sh", "-c", readOnly, "sh", root.path()});
    ASSERT_NE(running.port, 0) << running.process->errorOutput();

    auto [status, version] = running.call("GetVersion");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(version["result"], "1.1.5");
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::filesystem::is_directory(home.path() + "/data/halvora-launcher/client");
        },
        10s));
    EXPECT_FALSE(std::filesystem::exists(root.file("usr/games/client")));

    // A newer release is named once, as information, and never offered to install.
    EventStream events(running.port, running.token);
    ASSERT_TRUE(events.waitConnected(10s));
    running.call("CheckForUpdates");
    running.call("CheckForUpdates");
    auto notice =
        support::Json{{"message", "Update available: 9.9.9 comes through your package manager"},
                      {"type", "info"}};
    EXPECT_TRUE(events.waitFor(
        "pushToast", [&](const support::Json& p) { return p == notice; }, 10s))
        << running.process->errorOutput();
    int toasts = 0;
    for (auto& [name, payload] : events.events()) {
        EXPECT_NE(name, "updateAvailable");
        if (name == "pushToast") ++toasts;
    }
    EXPECT_EQ(toasts, 1);
    EXPECT_NE(running.process->errorOutput().find("Updates come through the package manager"),
              std::string::npos);
}
