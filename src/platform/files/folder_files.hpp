#pragma once
// Files and folders inside a folder that other programs may write into (the
// game folder), reached without following links: a symbolic link, or on
// Windows any reparse point (a junction, a mount point), where a file or a
// folder should be is refused or replaced, never followed, so no write lands
// where a link points. Callable from any thread.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace platform {

enum class OpenFor {
    Read,    // an existing regular file; anything else (a FIFO, a device) is refused at once
    Write,   // created, or emptied when it exists
    Append,  // created, or continued at its end
};

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileClose>;

// Opens the regular file `path` without following a link at its last part.
// Fails with "open PATH: reason" (a link there reads "is a link").
Result<OwnedFile> openNoFollow(const std::string& path, OpenFor access);

// Folders made sure of by holdRealFolders. On Windows each is held open
// against being renamed or removed while this lives, so no link can take its
// place; on Linux the check stands alone (only the user's own programs could
// swap a folder there).
struct HeldFolders {
    std::vector<std::shared_ptr<void>> handles;
};

// Makes sure that every folder from below `base` down to `folder` is a real
// folder (not a link, junction or file), creating the missing ones when
// `create` is set (0755 where there are modes); without `create`, the walk
// ends at the first missing one. `base` itself is trusted, and made when a
// folder below it is to be made. Fails with
// "PATH is not a real folder", "mkdir PATH: reason", or when `folder` does not
// lie in or below `base`.
Result<HeldFolders> holdRealFolders(const std::string& base, const std::string& folder,
                                    bool create);

namespace detail {
// The folders that holdRealFolders walks: from below `base` down to `folder`,
// outermost first; none when they are the same. Fails with
// "FOLDER is not in BASE".
Result<std::vector<std::filesystem::path>> foldersBelow(const std::string& base,
                                                        const std::string& folder);
// Makes `base` and its missing parents: "mkdir BASE: reason".
Result<void> makeBase(const std::string& base);
}  // namespace detail

// Replaces the file `path` with `content`: written to a new file beside it
// (created exclusively, so never through a link), flushed to the disk and
// renamed onto `path`, so a crash leaves the old or the new content and a
// link at `path` is replaced, not followed. `mode`: the new file's permission
// bits where there are modes.
Result<void> replaceFile(const std::string& path, std::string_view content, unsigned mode);

// A key under which two paths compare equal exactly when they name the same
// file of the file system: the path itself on Linux; on Windows without
// letter case and without the dots and blanks that end a part of it.
std::string sameFileKey(std::string_view path);

}  // namespace platform
