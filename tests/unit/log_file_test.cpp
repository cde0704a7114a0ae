#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/log_file.hpp"
#include "testlib/launcher.hpp"
#include "testlib/test_support.hpp"

using namespace testing_support;
using support::detail::fileLine;
using support::detail::LogFileLimits;
using support::detail::RotatingLogFile;

// Tests the rotating log file: fileLine masks token values; RotatingLogFile appends from several
// threads, rotates by size into numbered files, narrows folder and file modes to the owner, and
// follows a file renamed by another process. The last test runs a real launcher and compares its
// stderr with the file.
TEST(LogFile, MasksTokensInAddressesAndNothingElse) {
    const std::pair<std::string, std::string> cases[] = {
        {"[Shell] Serving on http://127.0.0.1:5/?token=0a1b2c\n",
         "[Shell] Serving on http://127.0.0.1:5/?token=***\n"},
        {"GET /cb?token=abc&email=x token=def\n", "GET /cb?token=***&email=x token=***\n"},
        {"empty token= stays\n", "empty token= stays\n"},
        {"[Pipe] Sending: {\"result\":\"***\"}\n", "[Pipe] Sending: {\"result\":\"***\"}\n"},
        {"no secret here\n", "no secret here\n"},
    };
    // Only a non-empty value after token= is masked, wherever it appears; an existing *** is left
    // as it is.
    for (const auto& [line, expected] : cases) EXPECT_EQ(fileLine(line), expected) << line;
}

TEST(LogFile, RotatesIntoAFewFilesOfBoundedSizeAndKeepsLinesWhole) {
    TempDir dir;
    std::string path = dir.file("state/halvora-launcher/launcher.log");
    // With 100-byte files and 20-byte lines, each file holds at most five lines; keptFiles 2 keeps
    // .1 and .2 beside the current file.
    RotatingLogFile file(path, LogFileLimits{.maxBytes = 100, .keptFiles = 2});
    // Four threads write 50 numbered lines of 20 bytes each.
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&file, t] {
            for (int i = 0; i < 50; ++i) {
                char line[32];
                // Each line is 20 bytes: "thread " 7, one digit, " line " 6, five digits, newline
                // 1.
                std::snprintf(line, sizeof line, "thread %d line %05d\n", t, i);
                file.append(line);
            }
        });
    }
    for (auto& writer : writers) writer.join();

    namespace fs = std::filesystem;
    // The folder must be 0700 and the file 0600.
    EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(path + ".3")) << "only two rotated files are kept";
    for (const std::string& name : {path, path + ".1", path + ".2"}) {
        std::string text = readFile(name);
        EXPECT_FALSE(text.empty()) << name;
        EXPECT_LE(text.size(), 100u) << name;
        // A size that is a multiple of 20 shows that no line was split across a rotation.
        EXPECT_EQ(text.size() % 20, 0u) << name << ": lines are whole";
    }
    // The newest lines are in the current file.
    EXPECT_NE(readFile(path).find("line 00049"), std::string::npos);
}

TEST(LogFile, AFolderAndFileFoundWithWiderModesAreNarrowed) {
    namespace fs = std::filesystem;
    TempDir dir;
    std::string path = dir.file("halvora-launcher/launcher.log");
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, "earlier\n");
    // Widens the modes to 0755 and 0644 first, so the checks below show that opening narrows modes
    // it finds.
    fs::permissions(fs::path(path).parent_path(), fs::perms(0755));
    fs::permissions(path, fs::perms(0644));

    // The earlier content is kept: the file is appended to, not truncated.
    RotatingLogFile(path, LogFileLimits{}).append("now\n");
    EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(path), "earlier\nnow\n");
}

TEST(LogFile, AnotherProcessRotatingTheFileIsFollowed) {
    TempDir dir;
    std::string path = dir.file("launcher.log");
    RotatingLogFile file(path, LogFileLimits{});
    file.append("before\n");
    // Renames the file under the open handle, as another process would; the next append must
    // recreate path instead of writing to the renamed file.
    std::filesystem::rename(path, path + ".1");
    file.append("after\n");
    EXPECT_EQ(readFile(path), "after\n");
    EXPECT_EQ(readFile(path + ".1"), "before\n");
}

TEST(LogFile, TheLauncherWritesItsLogLinesToTheFileWithTheShellTokenMasked) {
    TempDir home;
    auto launcher = BrowserLauncher::start(launcherEnvironment(home.path()), home.path());
    ASSERT_NE(launcher.port, 0) << launcher.process->errorOutput();
    // The call ends in the update-check error, giving a known line to wait for in the file.
    launcher.call("CheckForUpdates");
    std::string path = home.path() + "/state/halvora-launcher/launcher.log";
    ASSERT_TRUE(waitUntil(
        [&] { return readFile(path).find("Error checking for updates") != std::string::npos; },
        std::chrono::seconds(30)))
        << readFile(path);
    launcher.process->kill();
    // Killing, then waiting, lets stderr be read whole before the comparison.
    launcher.process->wait(std::chrono::seconds(10));

    std::string stderrText = launcher.process->errorOutput();
    std::string fileText = readFile(path);
    // The launcher's real token must be absent from the file; only its masked form may appear.
    EXPECT_EQ(fileText.find(launcher.token), std::string::npos);
    EXPECT_NE(fileText.find("?token=***"), std::string::npos);
    // Otherwise the same lines.
    EXPECT_EQ(fileLine(stderrText), fileText);
}
