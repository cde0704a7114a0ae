#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "platform/files/folder_files.hpp"
#include "support/os/wide_windows.hpp"
#include "testlib/test_support.hpp"

using platform::OpenFor;
using support::os::widen;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

namespace fs = std::filesystem;

// A symbolic link at `link` to `target`; false where the system cannot make one.
bool makeLink(const std::string& link, const std::string& target, bool folder) {
    DWORD flags =
        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    return CreateSymbolicLinkW(widen(link).c_str(), widen(target).c_str(), flags) != 0;
}

bool put(const std::string& path, OpenFor access, const std::string& text) {
    auto file = platform::openNoFollow(path, access);
    return file && std::fwrite(text.data(), 1, text.size(), file->get()) == text.size();
}

DWORD attributesOf(const std::string& path) {
    return GetFileAttributesW(widen(path).c_str());
}

}  // namespace

TEST(FolderFiles, OpensRegularFilesOnly) {
    TempDir dir;
    std::string path = dir.file("a.bin");
    ASSERT_TRUE(put(path, OpenFor::Write, "abc"));
    ASSERT_TRUE(put(path, OpenFor::Append, "def"));
    EXPECT_EQ(readFile(path), "abcdef");
    ASSERT_TRUE(put(path, OpenFor::Write, "x"));
    EXPECT_EQ(readFile(path), "x") << "Write empties the file";
    auto read = platform::openNoFollow(path, OpenFor::Read);
    ASSERT_TRUE(read) << read.error();

    EXPECT_FALSE(platform::openNoFollow(dir.file("missing"), OpenFor::Read));
    EXPECT_FALSE(platform::openNoFollow(dir.path(), OpenFor::Read));
    // A device name in a folder is the device, not a file of the folder.
    auto device = platform::openNoFollow(dir.file("NUL"), OpenFor::Write);
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error(), "open " + dir.file("NUL") + ": not a regular file");
}

// Wine keeps a link it makes as a Unix symbolic link and shows it as a
// reparse point; where it cannot make one, the test says so and stops.
TEST(FolderFiles, LinksAreRefusedOrReplacedNeverFollowed) {
    TempDir dir, outside;
    std::string secret = outside.file("secret");
    writeFile(secret, "secret");
    std::string fileLink = dir.file("file-link"), folderLink = dir.file("folder-link");
    if (!makeLink(fileLink, secret, false) || !makeLink(folderLink, outside.path(), true)) {
        GTEST_SKIP() << "no symbolic links here (error " << GetLastError() << ")";
    }
    ASSERT_NE(attributesOf(fileLink) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);

    for (OpenFor access : {OpenFor::Read, OpenFor::Write, OpenFor::Append}) {
        auto opened = platform::openNoFollow(fileLink, access);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), "open " + fileLink + ": is a link");
    }
    auto held = platform::holdRealFolders(dir.path(), folderLink + "\\inner", true);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), folderLink + " is not a real folder");
    EXPECT_FALSE(fs::exists(outside.file("inner")));

    ASSERT_TRUE(platform::replaceFile(fileLink, "new", 0644));
    EXPECT_EQ(attributesOf(fileLink) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(readFile(fileLink), "new");
    ASSERT_TRUE(platform::removeTree(folderLink));
    EXPECT_EQ(attributesOf(folderLink), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(readFile(secret), "secret");
}

TEST(FolderFiles, FoldersAreMadeRealAndHeldAgainstRenaming) {
    TempDir dir;
    std::string folder = dir.file("a") + "\\b";
    {
        auto held = platform::holdRealFolders(dir.path(), folder, true);
        ASSERT_TRUE(held) << held.error();
        EXPECT_TRUE(fs::is_directory(widen(folder)));
        EXPECT_FALSE(MoveFileExW(widen(dir.file("a")).c_str(), widen(dir.file("moved")).c_str(), 0))
            << "a held folder cannot be swapped";
        EXPECT_TRUE(put(folder + "\\file.bin", OpenFor::Write, "inside"));
    }
    EXPECT_TRUE(MoveFileExW(widen(dir.file("a")).c_str(), widen(dir.file("moved")).c_str(), 0));

    writeFile(dir.file("plain"), "a file where a folder should be");
    auto blocked = platform::holdRealFolders(dir.path(), dir.file("plain") + "\\x", true);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), dir.file("plain") + " is not a real folder");
    EXPECT_TRUE(platform::holdRealFolders(dir.path(), dir.file("none") + "\\x", false));
    EXPECT_FALSE(fs::exists(widen(dir.file("none"))));

    SetFileAttributesW(widen(dir.file("moved") + "\\b\\file.bin").c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(platform::removeTree(dir.file("moved")));
    EXPECT_FALSE(fs::exists(widen(dir.file("moved"))));
}

TEST(FolderFiles, OneFileHasOneKeyWhateverItsLetterCaseOrTrailingDots) {
    auto key = platform::sameFileKey;
    EXPECT_EQ(key("C:\\Game\\Data\\A.bin"), key("c:/game/data/a.BIN"));
    EXPECT_EQ(key("C:\\Game\\a.bin. "), key("C:\\Game\\a.bin"));
    EXPECT_EQ(key("C:\\Game\\dir.\\a"), key("C:\\Game\\dir\\a"));
    EXPECT_EQ(key("C:\\Game\\\xc3\x89t\xc3\xa9.dat"), key("C:\\Game\\\xc3\xa9T\xc3\x89.dat"));
    EXPECT_NE(key("C:\\Game\\a.bin"), key("C:\\Game\\b.bin"));
    EXPECT_NE(key("C:\\Game\\a.bin"), key("C:\\Game\\a.bin2"));
    EXPECT_NE(key("C:\\Game\\a b"), key("C:\\Game\\ab"));
}
