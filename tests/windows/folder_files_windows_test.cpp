#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "platform/files/file_moves.hpp"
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

DWORD attributesOf(const std::string& path) {
    return GetFileAttributesW(widen(path).c_str());
}

bool isLink(const std::string& path) {
    DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Starts `command`; false when it cannot start.
bool start(const std::wstring& program, std::wstring command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Whether `path` comes to exist within 5 seconds.
bool appears(const std::string& path) {
    for (int i = 0; i < 250 && attributesOf(path) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(20);
    return attributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

// A symbolic link at `link` to `target`: made by the system where it can
// (Windows), else as a Unix link through Wine's view of the Unix side (Wine 8
// makes no reparse points of its own, and does not wait for a Unix program).
// False when neither works.
bool makeLink(const std::string& link, const std::string& target, bool folder) {
    DWORD flags =
        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (CreateSymbolicLinkW(widen(link).c_str(), widen(target).c_str(), flags) &&
        attributesOf(link) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    using UnixName = char*(CDECL*)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) return false;
    auto unixPath = [&](const std::string& path) {
        char* name = unixName(widen(path).c_str());
        std::wstring out = name != nullptr ? widen(name) : L"";
        HeapFree(GetProcessHeap(), 0, name);
        return out;
    };
    return start(L"Z:\\bin\\ln",
                 L"ln -s \"" + unixPath(target) + L"\" \"" + unixPath(link) + L"\"") &&
           appears(link);
}

bool put(const std::string& path, OpenFor access, const std::string& text) {
    auto file = platform::openNoFollow(path, access);
    return file && std::fwrite(text.data(), 1, text.size(), file->get()) == text.size();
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

// A link to a folder is never taken for a folder of its own; a link to a file
// is refused where the system shows it (Windows; Wine shows a Unix link to a
// file as the file itself), and replaced, never written through, when the
// file is written whole.
TEST(FolderFiles, LinksAreRefusedOrReplacedNeverFollowed) {
    TempDir dir, outside;
    std::string secret = outside.file("secret");
    writeFile(secret, "secret");
    std::string fileLink = dir.file("file-link"), folderLink = dir.file("folder-link");
    if (!makeLink(folderLink, outside.path(), true) || !makeLink(fileLink, secret, false)) {
        GTEST_SKIP() << "no symbolic links here";
    }
    ASSERT_TRUE(isLink(folderLink));

    auto held = platform::holdRealFolders(dir.path(), folderLink + "\\inner", true);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), folderLink + " is not a real folder");
    EXPECT_FALSE(fs::exists(widen(outside.file("inner"))));

    if (isLink(fileLink)) {
        for (OpenFor access : {OpenFor::Read, OpenFor::Write, OpenFor::Append}) {
            auto opened = platform::openNoFollow(fileLink, access);
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error(), "open " + fileLink + ": is a link");
        }
    }
    ASSERT_TRUE(platform::replaceFile(fileLink, "new", 0644));
    EXPECT_FALSE(isLink(fileLink));
    EXPECT_EQ(readFile(fileLink), "new");

    // Wine removes a link to a folder only when that folder is empty (and then
    // the folder, not the link); the folder's files stay either way.
    (void)platform::removeTree(folderLink);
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
