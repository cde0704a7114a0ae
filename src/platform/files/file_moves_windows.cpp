// Renames and removals that wait out a file held open by another program:
// while the system answers that the file is shared, locked or (a removal
// still pending) denied, the call is tried again every 50 ms until the
// patience runs out.
#include <windows.h>

#include <functional>
#include <thread>

#include "platform/files/file_moves.hpp"
#include "support/os/wide_windows.hpp"

namespace platform {

namespace {

using support::os::errorMessage;
using support::os::widen;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPause{50};

bool held(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

bool missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Runs `attempt` (true on success) until it succeeds, fails for a reason
// other than `transient`, or the patience has run out; the last error, or 0.
DWORD patiently(std::chrono::milliseconds patience, const std::function<bool()>& attempt,
                const std::function<bool(DWORD)>& transient = held) {
    auto until = Clock::now() + patience;
    for (;;) {
        if (attempt()) return 0;
        DWORD error = GetLastError();
        if (!transient(error) || Clock::now() >= until) return error;
        std::this_thread::sleep_for(kPause);
    }
}

// A folder of its own, not a link to one.
bool isFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Removes one file, or one link to a folder (or an empty folder), without
// following it. A read-only file goes too: the game's files may be marked so.
DWORD removeEntry(const std::wstring& path, DWORD attributes, std::chrono::milliseconds patience) {
    bool folderLink = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    return patiently(patience, [&] {
        return (folderLink ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) != FALSE;
    });
}

// Removes the folder's content, then the folder. A file of it that another
// program held stays pending until released, so the folder is tried again
// while it is not empty yet.
DWORD removeFolder(const std::wstring& path, std::chrono::milliseconds patience) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    DWORD first = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring_view name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + found.cFileName;
            DWORD error = isFolder(found.dwFileAttributes)
                              ? removeFolder(child, patience)
                              : removeEntry(child, found.dwFileAttributes, patience);
            if (first == 0 && !missing(error)) first = error;
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    if (first != 0) return first;
    DWORD error = patiently(
        patience, [&] { return RemoveDirectoryW(path.c_str()) != FALSE; },
        [](DWORD code) { return held(code) || code == ERROR_DIR_NOT_EMPTY; });
    return missing(error) ? 0 : error;
}

// Removes the entry at `path` itself, or with `tree` a folder there with its
// content; one that is not there counts as removed.
Result<void> removeAt(const std::string& path, std::chrono::milliseconds patience, bool tree) {
    std::wstring wide = widen(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
    if (error == 0) {
        error = tree && isFolder(attributes) ? removeFolder(wide, patience)
                                             : removeEntry(wide, attributes, patience);
    }
    if (error != 0 && !missing(error)) return fail(errorMessage(error));
    return {};
}

}  // namespace

Result<void> renameFile(const std::string& from, const std::string& to,
                        std::chrono::milliseconds patience) {
    std::wstring source = widen(from), target = widen(to);
    DWORD error = patiently(patience, [&] {
        return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    });
    if (error != 0) return fail(errorMessage(error));
    return {};
}

Result<void> removeFile(const std::string& path, std::chrono::milliseconds patience) {
    return removeAt(path, patience, false);
}

Result<void> removeTree(const std::string& path, std::chrono::milliseconds patience) {
    return removeAt(path, patience, true);
}

}  // namespace platform
