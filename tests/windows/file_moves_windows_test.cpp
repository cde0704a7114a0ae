// Renames and removals while another program holds the file, as a virus
// scanner does with a file just written: they wait until it lets go, and fail
// with the system's reason when it never does.
#include <windows.h>
// windows.h first.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/files/file_moves.hpp"
#include "support/os/wide_windows.hpp"
#include "support/utf8_path.hpp"
#include "testlib/test_support.hpp"

using namespace std::chrono_literals;
using support::os::OwnedHandle;
using testing_support::TempDir;

namespace {

// Opens `path` the way a scanner does: reading, sharing nothing.
HANDLE hold(const std::string& path) {
    return CreateFileW(support::os::widen(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

bool exists(const std::string& path) {
    return std::filesystem::exists(support::utf8Path(path));
}

}  // namespace

TEST(FileMoves, WaitForAFileHeldForAMomentAndGiveUpOnOneHeldForGood) {
    TempDir dir;
    struct Case {
        const char* what;
        std::function<Result<void>()> act;
        std::string gone;  // the path that no longer exists afterwards
    };
    std::string part = dir.file("\xc3\xa9t\xc3\xa9.part"), target = dir.file("game.pak");
    std::string folder = dir.file(".partial");
    const Case cases[] = {
        {"rename", [&] { return platform::renameFile(part, target); }, part},
        {"remove", [&] { return platform::removeFile(part); }, part},
        {"remove a folder", [&] { return platform::removeTree(folder); }, folder},
    };
    for (const Case& c : cases) {
        testing_support::writeFile(part, "new content");
        std::filesystem::create_directories(support::utf8Path(folder));
        testing_support::writeFile(folder + "\\piece", "part");
        std::string held = c.gone == folder ? folder + "\\piece" : part;

        // Released after a moment: the operation waits for it.
        OwnedHandle scanner(hold(held));
        ASSERT_TRUE(scanner.valid()) << c.what;
        std::thread release([&] {
            std::this_thread::sleep_for(300ms);
            scanner.reset();
        });
        auto done = c.act();
        release.join();
        EXPECT_TRUE(done) << c.what << ": " << done.error();
        EXPECT_FALSE(exists(c.gone)) << c.what;
    }
    EXPECT_EQ(testing_support::readFile(target), "new content");

    // Held for good: the failure comes after the patience, with the system's reason.
    testing_support::writeFile(part, "new content");
    OwnedHandle scanner(hold(part));
    auto started = std::chrono::steady_clock::now();
    auto refused = platform::removeFile(part, 200ms);
    EXPECT_FALSE(refused);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_FALSE(refused.error().empty());
    EXPECT_TRUE(exists(part));

    // Nothing there counts as removed.
    EXPECT_TRUE(platform::removeFile(dir.file("missing")));
    EXPECT_TRUE(platform::removeTree(dir.file("missing")));
}
