/*
 * Implements link-refusing file access on Linux. openNoFollow opens with O_NOFOLLOW, accepts only
 * a regular file and hands the descriptor to a stdio stream. holdRealFolders walks the folders
 * from foldersBelow with lstat, makes the missing ones and returns no handles. replaceFile writes
 * an exclusively created sibling, syncs it and renames it over the target.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/files/folder_files.hpp"
#include "support/os/posix_linux.hpp"
#include "support/random.hpp"
#include "support/utf8_path.hpp"

namespace platform {

namespace {

namespace fs = std::filesystem;

using support::os::errorText;
using support::os::OwnedFd;

}  // namespace

Result<OwnedFile> openNoFollow(const std::string& path, OpenFor access) {
    // Non-blocking, so that a FIFO in the way cannot hold the caller before
    // it is found not to be a regular file (a regular file ignores the flag).
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    const char* mode = "rb";
    if (access == OpenFor::Write) {
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        mode = "wb";
    } else if (access == OpenFor::Append) {
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        mode = "ab";
    }
    OwnedFd fd(::open(path.c_str(), flags, 0644));
    if (!fd.valid()) {
        // O_NOFOLLOW makes open fail with ELOOP when the last part is a symbolic link.
        if (errno == ELOOP) return fail("open " + path + ": is a link");
        return fail(errorText("open " + path));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(errorText("open " + path));
    if (!S_ISREG(info.st_mode)) return fail("open " + path + ": not a regular file");
    std::FILE* file = ::fdopen(fd.get(), mode);
    if (file == nullptr) return fail(errorText("open " + path));
    fd.release();  // the stream owns it now
    return OwnedFile(file);
}

Result<HeldFolders> holdRealFolders(const std::string& base, const std::string& folder,
                                    bool create) {
    auto folders = detail::foldersBelow(base, folder);
    if (!folders) return fail(folders.error());
    for (const fs::path& path : *folders) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) return fail(errorText("stat " + path.string()));
            // Without `create`, a missing folder ends the walk successfully and the deeper ones go
            // unchecked.
            if (!create) break;
            int made = ::mkdir(path.c_str(), 0755);
            if (made != 0 && errno == ENOENT) {  // only `base` can be missing here
                if (auto madeBase = detail::makeBase(base); !madeBase)
                    return fail(madeBase.error());
                made = ::mkdir(path.c_str(), 0755);
            }
            // Another download may make the same folder at the same moment.
            if (made != 0 && errno != EEXIST) return fail(errorText("mkdir " + path.string()));
            // lstat runs again, so a folder made by another process passes the check below while
            // anything else fails it.
            if (::lstat(path.c_str(), &info) != 0) return fail(errorText("stat " + path.string()));
        }
        if (!S_ISDIR(info.st_mode)) return fail(path.string() + " is not a real folder");
    }
    return HeldFolders{};
}

Result<void> replaceFile(const std::string& path, std::string_view content, unsigned mode) {
    auto suffix = support::randomHex(4);
    if (!suffix) return fail(suffix.error());
    std::string fresh = path + ".new-" + *suffix;
    OwnedFd fd(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      static_cast<mode_t>(mode)));
    if (!fd.valid()) return fail(errorText("open " + fresh));
    // The mode as asked, whatever the process's umask.
    bool written = support::os::writeAll(fd.get(), content) &&
                   ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 && ::fsync(fd.get()) == 0;
    // The error is built before close and rename run, and it is returned only if writing, fchmod
    // or fsync failed.
    Error error = fail(errorText("write " + fresh));
    // A close failure replaces the error only when the earlier steps had succeeded.
    if (::close(fd.release()) != 0 && written) {
        written = false;
        error = fail(errorText("close " + fresh));
    }
    if (written && ::rename(fresh.c_str(), path.c_str()) != 0) {
        written = false;
        error = fail(errorText("rename " + fresh));
    }
    if (written) return {};
    ::unlink(fresh.c_str());
    return error;
}

std::string sameFileKey(std::string_view path) {
    return std::string(path);
}

}  // namespace platform
