/*
 * Reports free space from statvfs, counting only the blocks that unprivileged users may still use.
 */
#include <sys/statvfs.h>

#include "platform/disk_space/disk_space.hpp"
#include "support/os/posix_linux.hpp"

namespace platform {

Result<uint64_t> freeDiskSpace(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        return fail(support::os::errorText("statvfs " + path));
    }
    // f_bavail counts units of f_frsize bytes, so 1000 free units of 4096 bytes give 4096000.
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace platform
