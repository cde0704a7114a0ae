#include "platform/paths/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

std::string homeDir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    struct passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::string xdgDir(const char* variable, const char* fallbackUnderHome) {
    const char* value = std::getenv(variable);
    std::string base =
        (value != nullptr && *value == '/') ? value : homeDir() + "/" + fallbackUnderHome;
    return base + "/halvora-launcher";
}

}  // namespace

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
    return xdgDir("XDG_DATA_HOME", ".local/share");
}

std::string userConfigDir() {
    return xdgDir("XDG_CONFIG_HOME", ".config");
}

bool isWritableDir(const std::string& path) {
    return access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace platform
