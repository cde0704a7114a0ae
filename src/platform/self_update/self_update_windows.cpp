#include "platform/self_update/self_update.hpp"
#include "support/os/wide_windows.hpp"

namespace platform {

std::string_view installerSuffix() {
    return ".exe";
}

std::string_view updateFileName() {
    return "HalvoraLauncher_new.exe";
}

namespace detail {

std::string_view updateScriptName() {
    return "update.bat";
}

std::string updateScriptText(const std::string& updateFile, const std::string& executable) {
    return batchUpdateScript(updateFile, executable);
}

std::vector<std::string> updateScriptEnvironment(const std::string& updateFile,
                                                 const std::string& executable) {
    return batchPathVariables(updateFile, executable);
}

// "cmd /c update.bat" from the working directory, without window options. The
// interpreter is the system's own, never a cmd.exe of the folder.
ProcessSpec updateScriptRunner(const std::string&) {
    ProcessSpec spec;
    spec.program = support::os::systemProgram("cmd.exe");
    spec.args = {"/c", "update.bat"};
    return spec;
}

}  // namespace detail

}  // namespace platform
