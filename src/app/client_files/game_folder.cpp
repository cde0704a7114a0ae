/*
 * Picks the game folder: the working directory replaces the executable's folder when that path
 * contains "Temp" or kDevBuildMarker. The user-data folder is used when a writability check is
 * given and fails. "client" is then appended, or "client" alone when a needed folder is empty.
 */
#include "app/client_files/game_folder.hpp"

#include <filesystem>

#include "support/utf8_path.hpp"

namespace app::client_files {

std::string chooseGamePath(const std::string& exeDir, const std::string& workingDir,
                           bool (*isWritable)(const std::string&), const std::string& userDataDir) {
    if (exeDir.empty()) return "client";
    std::string base = exeDir;
    if (exeDir.find("Temp") != std::string::npos ||
        exeDir.find(kDevBuildMarker) != std::string::npos) {
        if (workingDir.empty()) return "client";
        base = workingDir;
    }
    if (!userDataDir.empty() && isWritable != nullptr && !isWritable(base)) base = userDataDir;
    return support::utf8Text(support::utf8Path(base) / "client");
}

}  // namespace app::client_files
