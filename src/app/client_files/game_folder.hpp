#pragma once
// Where the game's files live.
#include <string>

namespace app::client_files {

// Marker of CMake's temporary build folders: an executable there is a run
// straight from the development tools.
inline constexpr const char* kDevBuildMarker = "CMakeTmp";

// The game folder for an executable in `exeDir` started from `workingDir`:
// the working directory when the executable's folder contains "Temp"
// (case-sensitive) or the development marker, else the executable's folder;
// then "client" appended. When a folder is unknown (empty), the relative
// "client". `userDataDir` is used instead when the chosen folder cannot be
// written (an installed, read-only launcher); empty means no such fallback.
std::string chooseGamePath(const std::string& exeDir, const std::string& workingDir,
                           bool (*isWritable)(const std::string&), const std::string& userDataDir);

}  // namespace app::client_files
