/*
 * Checks the path helpers against where the test executable lies, the user folders, a working
 * directory with a non-ASCII name and the writable-folder probe. Each test that needs disk space
 * uses its own TempDir, and the working-directory test puts the old directory back before it
 * asserts anything.
 */
#include <windows.h>
// windows.h first.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths/paths.hpp"
#include "support/os/wide_windows.hpp"
#include "support/text.hpp"
#include "support/utf8_path.hpp"
#include "testlib/test_support.hpp"

TEST(PathsWindows, ExecutableAndFolders) {
    std::string exe = platform::executablePath();
    EXPECT_TRUE(support::endsWith(support::toLowerAscii(exe), "\\halvora_windows_tests.exe"))
        << exe;
    EXPECT_EQ(platform::executableDir() + "\\halvora_windows_tests.exe", exe);
    EXPECT_TRUE(support::endsWith(platform::userDataDir(), "\\Halvora Launcher"));
    EXPECT_TRUE(support::endsWith(platform::userConfigDir(), "\\Halvora Launcher"));
    EXPECT_NE(platform::userDataDir(), platform::userConfigDir());
}

TEST(PathsWindows, NonAsciiWorkingDirectoryComesBackAsUtf8) {
    testing_support::TempDir dir;
    // The name mixes accented Latin letters with a symbol, so it must survive the wide API and
    // come back as UTF-8.
    const std::string folder = dir.file("Dossier été ✓");
    std::filesystem::create_directories(support::utf8Path(folder));
    std::string before = platform::workingDir();
    ASSERT_TRUE(SetCurrentDirectoryW(support::os::widen(folder).c_str()));
    std::string inside = platform::workingDir();
    // The old directory is restored before any expectation, so a failure cannot leave the process
    // inside a folder that TempDir removes.
    SetCurrentDirectoryW(support::os::widen(before).c_str());
    EXPECT_TRUE(support::endsWith(inside, "\\Dossier été ✓")) << inside;
    EXPECT_EQ(platform::workingDir(), before);
}

TEST(PathsWindows, WritableFolderProbeLeavesNothing) {
    testing_support::TempDir dir;
    EXPECT_TRUE(platform::isWritableDir(dir.path()));
    // The probe must delete whatever it wrote; a leftover file would make the folder non-empty.
    EXPECT_TRUE(std::filesystem::is_empty(support::utf8Path(dir.path())));
    EXPECT_FALSE(platform::isWritableDir(dir.file("missing")));
}
