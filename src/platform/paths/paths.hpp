#pragma once
// Well-known folders of the running process and the user. Callable from any thread.
#include <string>

namespace platform {

// Folder of the running executable, or "" when it cannot be determined.
std::string executableDir();
// Full path of the running executable, or "" when it cannot be determined.
std::string executablePath();
// The process's current working directory, or "" when it cannot be determined.
std::string workingDir();
// The launcher's per-user data folder ($XDG_DATA_HOME/halvora-launcher, else
// ~/.local/share/halvora-launcher; Windows: "Halvora Launcher" in the local
// application data folder); not created here.
std::string userDataDir();
// The launcher's per-user configuration folder ($XDG_CONFIG_HOME/halvora-launcher,
// else ~/.config/halvora-launcher; Windows: "Halvora Launcher" in the roaming
// application data folder); not created here.
std::string userConfigDir();
// Whether the current user may create files in the existing folder `path`.
bool isWritableDir(const std::string& path);

}  // namespace platform
