#include <unistd.h>

#include "platform/self_update/self_update.hpp"

namespace platform {

std::string_view installerSuffix() {
    return "-linux-x86_64";
}

std::string_view updateFileName() {
    return "HalvoraLauncher_new";
}

namespace detail {

std::string_view updateScriptName() {
    return "update.sh";
}

std::string updateScriptText(const std::string& updateFile, const std::string& executable) {
    return shellUpdateScript(updateFile, executable, static_cast<long>(getpid()));
}

// The script holds its paths itself.
std::vector<std::string> updateScriptEnvironment(const std::string&, const std::string&) {
    return {};
}

// The script path goes to sh as an argument, never through a command line.
ProcessSpec updateScriptRunner(const std::string& scriptPath) {
    ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.args = {scriptPath};
    return spec;
}

}  // namespace detail

}  // namespace platform
