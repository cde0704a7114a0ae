/*
 * Starts files on Linux and grants execute bits to programs. openFile runs an executable regular
 * file directly and hands anything else to xdg-open, both by absolute path.
 * markExecutableIfProgram opens the file without following a link and without blocking.
 * markIfProgram then checks the type and the first bytes through that same descriptor before it
 * changes any mode.
 */
#include "platform/files/file_open.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/process/process.hpp"
#include "support/os/posix_linux.hpp"

namespace platform {

namespace {

using support::os::errorText;

bool isProgram(std::string_view head) {
    return head.starts_with(
               "\x7f"
               "ELF") ||
           head.starts_with("#!");
}

// Everything works through the open descriptor, so the stat, the read and the chmod all concern
// one file even if the path is swapped meanwhile; a non-regular file is reported as no program.
Result<bool> markIfProgram(int fd, const std::string& path, std::optional<std::string_view> head) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return fail(errorText("cannot read " + path));
    if (!S_ISREG(info.st_mode)) return false;
    std::string start;
    if (!head) {
        if (!support::os::readAll(fd, 4, start)) return fail(errorText("cannot read " + path));
        head = start;
    }
    if (!isProgram(*head)) return false;
    // Execute wherever reading is allowed: r-- becomes r-x for each class.
    mode_t mode = info.st_mode & 07777;
    mode_t wanted = mode | ((mode & 0444) >> 2);
    // fchmod is skipped when the bits are already there, so a 0755 file is not written to.
    if (wanted != mode && fchmod(fd, wanted) != 0) {
        return fail(errorText("cannot make " + path + " executable"));
    }
    return true;
}

}  // namespace

Result<void> openFile(const std::string& file, const std::vector<std::string>& args,
                      const std::string& directory) {
    struct stat info {};
    if (file.empty() || stat(file.c_str(), &info) != 0)
        return fail(errorText("cannot open " + file));
    // The working directory changes before the program starts: pass an absolute path.
    std::error_code error;
    std::string absolute = std::filesystem::absolute(file, error).string();
    if (error) return fail("cannot open " + file + ": " + error.message());

    ProcessSpec spec;
    spec.workingDirectory = directory;
    // Only a regular file the caller may execute runs directly; a folder or a non-executable file
    // goes to xdg-open, and `args` is then dropped.
    if (S_ISREG(info.st_mode) && access(file.c_str(), X_OK) == 0) {
        spec.program = absolute;
        spec.args = args;
    } else {
        spec.program = "xdg-open";
        spec.args = {absolute};
    }
    auto started = startProcess(spec);
    if (!started) return fail("cannot start " + spec.program + ": " + started.error());
    return {};
}

Result<bool> markExecutableIfProgram(const std::string& path,
                                     std::optional<std::string_view> head) {
    if (head && !isProgram(*head)) return false;
    // Non-blocking, so that a FIFO in the way cannot hang the caller.
    support::os::OwnedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return fail(errorText("cannot read " + path));
    return markIfProgram(fd.get(), path, head);
}

}  // namespace platform
