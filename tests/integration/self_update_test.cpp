/*
 * Integration tests for self-update, in three layers: the local HTTP routes that answer
 * GitHub-style release queries, the shell script that swaps the launcher file, and a full run in
 * which a launcher process checks for, downloads and restarts into a newer build. shellsIn reads a
 * launcher's captured stderr and turns each "Serving on" line into a BrowserLauncher holding that
 * shell's port and token. RestartedLauncher cleans up the relaunched process, which is not our
 * child and so cannot be waited on.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <regex>

#include "devserver/github.hpp"
#include "platform/self_update/self_update.hpp"
#include "support/hash.hpp"
#include "testlib/http_server.hpp"
#include "testlib/launcher.hpp"

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The browser shells a log announces, in order.
std::vector<BrowserLauncher> shellsIn(const std::string& log) {
    // Group 1 is the port and group 2 the hex token; each match is one shell start, so the
    // vector's size counts the starts seen so far.
    static const std::regex serving(R"(Serving on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
    std::vector<BrowserLauncher> shells;
    for (std::sregex_iterator it(log.begin(), log.end(), serving), end; it != end; ++it) {
        BrowserLauncher shell;
        shell.port = std::stoi((*it)[1]);
        shell.token = (*it)[2];
        shells.push_back(std::move(shell));
    }
    return shells;
}

// Ends the restarted launcher, which is no child of ours, when the test ends,
// provided the process id still belongs to it.
struct RestartedLauncher {
    std::string executable;
    pid_t pid = 0;
    // Reads /proc/<pid>/exe and kills only when it equals the launcher path, so a pid reused by
    // another program is left alone. A failed read_symlink returns an empty path, and pid 0 means
    // no pid was found, so neither kills anything.
    ~RestartedLauncher() {
        std::error_code error;
        if (pid > 0 &&
            fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == executable) {
            ::kill(pid, SIGKILL);
        }
        // Runs whether or not anything was killed, so the next test can start a launcher; the
        // result is ignored.
        waitForInstancePortFree(10s);
    }
};

}  // namespace

TEST(GitHubStandIn, ServesDigestsAndRedirectsDownloads) {
    // Two assets; the checks below look at the second one only.
    auto release = std::make_shared<devserver::GitHubRelease>(devserver::GitHubRelease{
        "v2.0.0", {{"a.zip", "zip bytes"}, {"b-linux-x86_64", "elf bytes"}}});
    HttpServer http;
    devserver::addGitHubRoutes(http.server(), "/github", release);
    http.start();
    httplib::Client client("127.0.0.1", http.port());

    auto latest = client.Get("/github/repos/someone/something/releases/latest");
    ASSERT_TRUE(latest);
    // value_or(nullptr) turns a parse failure into a null Json, so the checks below fail instead
    // of dereferencing an empty result.
    auto answer = support::parseJson(latest->body).value_or(nullptr);
    EXPECT_EQ(answer["tag_name"], "v2.0.0");
    ASSERT_EQ(answer["assets"].size(), 2u);
    const auto& asset = answer["assets"][1];
    EXPECT_EQ(asset["name"], "b-linux-x86_64");
    // The digest is "sha256:" followed by the hex SHA-256 of the asset's bytes.
    EXPECT_EQ(asset["digest"], "sha256:" + support::sha256Hex("elf bytes"));
    std::string url = asset["browser_download_url"];
    EXPECT_EQ(url, http.url("/github/someone/something/releases/download/v2.0.0/b-linux-x86_64"));

    // The download URL is absolute, so the client gets only its path from "/github" on. Without
    // following redirects the first answer must be 302; the same request then reaches the bytes
    // once redirects are followed.
    auto redirect = client.Get(url.substr(url.find("/github")));
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->status, 302);
    client.set_follow_location(true);
    auto download = client.Get(url.substr(url.find("/github")));
    ASSERT_TRUE(download);
    EXPECT_EQ(download->body, "elf bytes");
    EXPECT_EQ(client.Get("/github/x/y/releases/download/v2.0.0/missing")->status, 404);
    // An asset id with more digits than a 64-bit integer holds must still be answered with 404.
    EXPECT_EQ(client.Get("/github/release-assets/99999999999999999999999")->status, 404);
}

TEST(UpdateScript, ReplacesTheLauncherOnceTheOldProcessHasEnded) {
    TempDir dir;
    // Quotes, $( ), backticks and double quotes in the folder name check that the generated script
    // quotes every path it uses.
    std::string folder = dir.file("it's a $(weird) `folder` \"here\"");
    fs::create_directories(folder);
    std::string launcher = folder + "/Halvora Launcher";
    writeFile(launcher, "old");
    // The new launcher writes its working directory to "started", which shows whether it was run
    // and from where.
    std::string newLauncher = "#!/bin/sh\npwd > started\n";
    writeFile(folder + "/HalvoraLauncher_new", newLauncher);
    // This sleeping child supplies the pid the script waits on in place of the old launcher.
    ChildProcess old({"sleep", "60"});
    writeFile(folder + "/update.sh",
              platform::shellUpdateScript("HalvoraLauncher_new", launcher, old.pid()));
    ChildProcess script({"/bin/sh", folder + "/update.sh"}, {}, folder);

    // Nothing moves while the old launcher lives.
    EXPECT_FALSE(waitUntil([&] { return readFile(launcher) != "old"; }, 1500ms));
    old.kill(SIGKILL);  // not reaped: a zombie has ended as well
    EXPECT_EQ(script.wait(10s), 0);
    EXPECT_EQ(readFile(launcher), newLauncher);
    // The replaced launcher must carry the owner's execute bit.
    EXPECT_NE(fs::status(launcher).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(readFile(folder + "/started"), folder + "\n");
    // The script removes both the new build and itself once the swap is done.
    EXPECT_FALSE(fs::exists(folder + "/HalvoraLauncher_new"));
    EXPECT_FALSE(fs::exists(folder + "/update.sh"));
}

TEST(SelfUpdate, RunningLauncherReplacesItselfWithTheOfferedBuild) {
#if !HALVORA_DEVELOPMENT
    // Without the development build, HALVORA_VERSION_OVERRIDE has no effect and 1.1.5 would not
    // count as newer.
    GTEST_SKIP() << "needs the development version override";
#endif
    // Another launcher still holding the instance port would keep this one from starting.
    ASSERT_TRUE(waitForInstancePortFree(10s));
    TempDir home, install;
    std::string launcher = install.file("HalvoraLauncher");
    // The run works on a copy, so the replacement never touches the built binary.
    fs::copy_file(launcherPath(), launcher);
    // The offered build is this launcher with a mark at its end, to recognise it.
    std::string newBuild = readFile(launcherPath()) + "\nhalvora-test-build-mark\n";
    // Only the asset ending in installerSuffix() may be chosen; the zip is there to be passed
    // over.
    auto release = std::make_shared<devserver::GitHubRelease>(devserver::GitHubRelease{
        "v1.1.5",
        {{"HalvoraLauncher-1.1.5.zip", "not this one"},
         {"HalvoraLauncher-1.1.5" + std::string(platform::installerSuffix()), newBuild}}});
    HttpServer github;
    devserver::addGitHubRoutes(github.server(), "/github", release);
    github.start();

    // GITHUB_API_URL points the launcher at the local routes, and the override makes it report
    // 1.0.0; the working directory is the install folder.
    ChildProcess old({launcher},
                     launcherEnvironment(home.path(), false,
                                         {{"GITHUB_API_URL", github.url("/github")},
                                          {"HALVORA_VERSION_OVERRIDE", "1.0.0"}}),
                     install.path());
    // Declared before any later assertion can return, so the destructor runs on every path; the
    // pid is filled in once it is logged.
    RestartedLauncher restarted{launcher};
    ASSERT_TRUE(waitUntil([&] { return shellsIn(old.errorOutput()).size() == 1; }, 15s));
    BrowserLauncher first = std::move(shellsIn(old.errorOutput())[0]);
    EXPECT_EQ(first.call("GetVersion").second["result"], "1.0.0");

    // The event stream is connected before CheckForUpdates so the updateAvailable event cannot be
    // missed.
    EventStream events(first.port, first.token);
    ASSERT_TRUE(events.waitConnected(5s));
    first.call("CheckForUpdates");
    std::string url;
    ASSERT_TRUE(events.waitFor(
        "updateAvailable",
        [&](const support::Json& offer) {
            url = offer.value("url", "");
            return offer["version"] == "1.1.5";
        },
        5s));
    EXPECT_NE(url.find("HalvoraLauncher-1.1.5-linux-x86_64"), std::string::npos);

    // DownloadUpdate takes the offered URL as its single argument.
    first.call("DownloadUpdate", support::Json::array({url}));
    EXPECT_TRUE(events.waitFor(
        "downloadProgress",
        [](const support::Json& s) {
            return s["status"] == "Update downloaded, restarting..." && s["progress"] == 100;
        },
        30s));
    EXPECT_EQ(old.wait(15s), 0);

    // The script starts the new launcher in the old one's place.
    ASSERT_TRUE(waitUntil([&] { return shellsIn(old.errorOutput()).size() == 2; }, 20s))
        << old.errorOutput();
    std::smatch started;
    std::string log = old.errorOutput();
    ASSERT_TRUE(
        std::regex_search(log, started, std::regex(R"(Update script started \(pid (\d+)\))")));
    // The logged pid is kept for RestartedLauncher, which kills it only if that process is running
    // the launcher file by then.
    restarted.pid = std::stoi(started[1]);
    BrowserLauncher second = std::move(shellsIn(log)[1]);
    EXPECT_EQ(second.call("GetVersion").second["result"], "1.1.5");
    // The install now holds the offered build, mark included, and the script has removed its
    // temporary files.
    EXPECT_EQ(readFile(launcher), newBuild);
    EXPECT_FALSE(fs::exists(install.file("HalvoraLauncher_new")));
    EXPECT_FALSE(fs::exists(install.file("update.sh")));
}
