/*
 * Windows file primitives that refuse to go through links. openNoFollow opens the path itself
 * rather than any reparse target, checks that it is a plain disk file, and hands the handle to a
 * CRT descriptor and then a stdio stream, each taking over ownership from the one before.
 * holdRealFolders optionally creates each folder below a base, keeps a handle to each one open so
 * it cannot be removed or renamed, and rejects any that is a link. replaceFile writes to a new
 * sibling file and renames it over the target. sameFileKey folds a path into a key that Windows
 * would treat as the same name.
 */
#include <fcntl.h>
#include <io.h>

#include <filesystem>

#include "platform/files/folder_files.hpp"
#include "support/os/wide_windows.hpp"
#include "support/random.hpp"
#include "support/utf8_path.hpp"

namespace platform {

namespace {

namespace fs = std::filesystem;
using support::os::errorText;
using support::os::OwnedHandle;
using support::os::widen;

// A missing file and a missing parent folder both count as absent.
bool notFound(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Writes all of `content` to `file`.
bool writeAll(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        DWORD wrote = 0;
        // WriteFile takes a DWORD count, so each call asks for at most 1 GiB; a 3 GiB string needs
        // at least three calls.
        auto size = static_cast<DWORD>(std::min<size_t>(content.size(), 1u << 30));
        // A write that succeeds but moves no bytes would loop forever, so it counts as a failure.
        if (!WriteFile(file, content.data(), size, &wrote, nullptr) || wrote == 0) return false;
        content.remove_prefix(wrote);
    }
    return true;
}

}  // namespace

Result<OwnedFile> openNoFollow(const std::string& path, OpenFor access) {
    // Read only opens existing files; Write and Append create a missing file with OPEN_ALWAYS, and
    // Write truncates only after the checks below.
    bool reading = access == OpenFor::Read;
    // The reparse point itself is opened, never what it points to, and then refused.
    OwnedHandle file(CreateFileW(widen(path).c_str(), reading ? GENERIC_READ : GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 reading ? OPEN_EXISTING : OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return fail(errorText("open " + path, GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    // GetFileType turns away pipes, consoles and devices, and the attribute check turns away
    // folders.
    if (GetFileType(file.handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return fail("open " + path + ": not a regular file");
    }
    // Because the reparse point itself was opened, its own attributes carry this bit.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return fail("open " + path + ": is a link");
    }
    LARGE_INTEGER zero{};
    // Truncation and seeking come only after the file is shown to be regular and not a link, so a
    // refused path is never emptied.
    if ((access == OpenFor::Write && !SetEndOfFile(file.handle)) ||
        (access == OpenFor::Append && !SetFilePointerEx(file.handle, zero, nullptr, FILE_END))) {
        return fail(errorText("open " + path, GetLastError()));
    }
    // _O_BINARY stops the CRT from translating newlines, and the flags match the handle's access.
    int flags = _O_BINARY | (reading                     ? _O_RDONLY
                             : access == OpenFor::Append ? _O_WRONLY | _O_APPEND
                                                         : _O_WRONLY);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.handle), flags);
    if (fd < 0) return fail("open " + path + ": no file descriptor left");
    // Released only once the descriptor exists, so every earlier failure closes the handle through
    // OwnedHandle.
    file.release();  // the descriptor owns it now
    std::FILE* stream = _fdopen(fd, reading ? "rb" : access == OpenFor::Append ? "ab" : "wb");
    if (stream == nullptr) {
        // Closing the descriptor also closes the OS handle it now owns.
        _close(fd);
        return fail("open " + path + ": no stream left");
    }
    return OwnedFile(stream);
}

Result<HeldFolders> holdRealFolders(const std::string& base, const std::string& folder,
                                    bool create) {
    auto folders = detail::foldersBelow(base, folder);
    if (!folders) return fail(folders.error());
    HeldFolders held;
    for (const fs::path& path : *folders) {
        std::string text = support::utf8Text(path);
        // An existing folder is not an error; ERROR_ALREADY_EXISTS is accepted below.
        if (create && !CreateDirectoryW(path.c_str(), nullptr)) {
            DWORD code = GetLastError();
            if (code == ERROR_PATH_NOT_FOUND) {  // only `base` can be missing here
                if (auto madeBase = detail::makeBase(base); !madeBase)
                    return fail(madeBase.error());
                // One retry, after the base has been made.
                code = CreateDirectoryW(path.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
            }
            if (code != ERROR_SUCCESS && code != ERROR_ALREADY_EXISTS) {
                return fail(errorText("mkdir " + text, code));
            }
        }
        // Opened for listing and without sharing removal: nobody can rename
        // or remove the folder, and put a junction in its place, while held.
        HANDLE handle =
            CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            // Without create, a missing folder ends the walk with success, holding only the
            // folders found so far.
            if (!create && notFound(code)) break;
            return fail(errorText("open " + text, code));
        }
        // Added before the checks so that a rejected folder's handle is closed along with `held`.
        held.handles.emplace_back(handle, [](void* opened) { CloseHandle(opened); });
        // The name's attributes too: Wine opens a link to a folder as the
        // folder, and shows it as a link only there.
        BY_HANDLE_FILE_INFORMATION info{};
        DWORD named = GetFileAttributesW(path.c_str());
        // The handle and the name must both report a folder (AND), and neither may report a
        // reparse point (OR).
        if (!GetFileInformationByHandle(handle, &info) || named == INVALID_FILE_ATTRIBUTES ||
            (info.dwFileAttributes & named & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            ((info.dwFileAttributes | named) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return fail(text + " is not a real folder");
        }
    }
    return held;
}

Result<void> replaceFile(const std::string& path, std::string_view content, unsigned) {
    // The random suffix keeps concurrent writers apart, and CREATE_NEW fails rather than reuse an
    // existing file.
    auto suffix = support::randomHex(4);
    if (!suffix) return fail(suffix.error());
    std::string fresh = path + ".new-" + *suffix;
    std::wstring wideFresh = widen(fresh);
    Result<void> outcome;
    {
        // Share mode 0 keeps anyone else from opening the file while it is written.
        OwnedHandle file(CreateFileW(wideFresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return fail(errorText("open " + fresh, GetLastError()));
        // Flushed before the rename so the new content is on disk before it takes the old name.
        if (!writeAll(file.handle, content) || !FlushFileBuffers(file.handle)) {
            outcome = fail(errorText("write " + fresh, GetLastError()));
        }
    }
    // Runs after the block above has closed the handle; MOVEFILE_WRITE_THROUGH returns only once
    // the move is flushed.
    if (outcome && !MoveFileExW(wideFresh.c_str(), widen(path).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        outcome = fail(errorText("rename " + fresh, GetLastError()));
    }
    // Any failure after creation removes the new file; an open failure returned earlier created
    // nothing.
    if (!outcome) DeleteFileW(wideFresh.c_str());
    return outcome;
}

// Both separators become a backslash, each part loses its trailing dots and blanks, and the result
// is upper-cased: "c:/Dir/a.bin. " gives "C:\DIR\A.BIN".
std::string sameFileKey(std::string_view path) {
    std::wstring wide = widen(path);
    std::wstring key;
    key.reserve(wide.size());
    // Windows drops the dots and blanks that end a name: "a.bin. " is "a.bin".
    auto endPart = [&key](size_t start) {
        std::wstring_view part(key.data() + start, key.size() - start);
        // Kept as they are, so they still mean the current and parent folder instead of being
        // stripped to nothing.
        if (part == L"." || part == L"..") return;
        while (key.size() > start && (key.back() == L'.' || key.back() == L' ')) key.pop_back();
    };
    size_t start = 0;
    for (wchar_t c : wide) {
        if (c == L'/' || c == L'\\') {
            endPart(start);
            key.push_back(L'\\');
            start = key.size();
        } else {
            key.push_back(c);
        }
    }
    // The last part has no separator after it to trigger its trim.
    endPart(start);
    if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return support::os::narrow(key);
}

}  // namespace platform
