/*
 * Returns the bytes available to the calling user from GetDiskFreeSpaceExW, after widening the
 * UTF-8 path, with the system's error text on failure.
 */
#include "platform/disk_space.hpp"
#include "platform/wide_windows.hpp"

namespace platform {

Result<uint64_t> freeDiskSpace(const std::string& path) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(windows::widen(path).c_str(), &available, nullptr, nullptr)) {
        return fail(windows::errorText("GetDiskFreeSpaceExW " + path, GetLastError()));
    }
    return static_cast<uint64_t>(available.QuadPart);
}

}  // namespace platform
