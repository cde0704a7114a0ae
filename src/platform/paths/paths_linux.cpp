/*
 * Linux answers to the folder queries: the executable through the /proc/self/exe link, the working
 * folder through std::filesystem, and the launcher folders under dataHome and configHome; any
 * failure becomes an empty string.
 */
#include "platform/paths/paths.hpp"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "support/os/posix_linux.hpp"

namespace platform {

std::string executablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? "" : path.string();
}

std::string executableDir() {
    std::string path = executablePath();
    return path.empty() ? "" : std::filesystem::path(path).parent_path().string();
}

std::string workingDir() {
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    return error ? "" : path.string();
}

std::string userDataDir() {
    return support::os::dataHome() + "/halvora-launcher";
}

std::string userConfigDir() {
    return support::os::configHome() + "/halvora-launcher";
}

bool isWritableDir(const std::string& path) {
    // Creating a file in a folder needs both write and search permission on it.
    return access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace platform
