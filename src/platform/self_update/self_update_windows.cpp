#include <cstdlib>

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

// Besides the paths beyond ASCII: cmd looks for "timeout" in the current
// folder first unless told not to, and then along PATH, so a "timeout.bat"
// planted there would run elevated. The system folder comes first instead.
std::vector<std::string> updateScriptEnvironment(const std::string& updateFile,
                                                 const std::string& executable) {
    std::vector<std::string> entries = batchPathVariables(updateFile, executable);
    entries.push_back("NoDefaultCurrentDirectoryInExePath=1");
    const wchar_t* path = _wgetenv(L"PATH");
    std::string searched = support::os::systemFolder();
    if (path != nullptr && *path != L'\0') searched += ";" + support::os::narrow(path);
    entries.push_back("PATH=" + searched);
    return entries;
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
