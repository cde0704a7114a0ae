/*
 * Asks GetDiskFreeSpaceExW only for the bytes free to the calling user, from a path widened to
 * UTF-16; the total and overall free figures are not requested.
 */
#include "platform/disk_space/disk_space.hpp"
#include "support/os/wide_windows.hpp"

namespace platform {

Result<uint64_t> freeDiskSpace(const std::string& path) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(support::os::widen(path).c_str(), &available, nullptr, nullptr)) {
        return fail(support::os::errorText("GetDiskFreeSpaceExW " + path, GetLastError()));
    }
    return static_cast<uint64_t>(available.QuadPart);
}

}  // namespace platform
