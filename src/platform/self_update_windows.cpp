/*
 * Supplies the Windows asset suffix and download name, and starts the update. The
 * batchUpdateScript text is written to update.bat in the working directory and run through the
 * system's cmd.exe, with the inherited environment minus `cleared`.
 */
#include <fstream>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/self_update.hpp"
#include "platform/wide_windows.hpp"
#include "support/utf8_path.hpp"

namespace platform {

std::string_view installerSuffix() {
    return ".exe";
}

std::string_view updateFileName() {
    return "HalvoraLauncher_new.exe";
}

Result<int> startUpdateScript(const std::string& updateFile, const std::string& executable,
                              const std::vector<std::string>& cleared) {
    if (executable.empty()) return fail("the launcher's own path is unknown");
    std::string folder = workingDir();
    if (folder.empty()) return fail("the working directory is unknown");
    std::string script = folder + "\\update.bat";
    // The path is opened through utf8Path so that a folder name beyond ASCII opens correctly.
    std::ofstream out(support::utf8Path(script), std::ios::binary | std::ios::trunc);
    out << batchUpdateScript(updateFile, executable);
    out.close();
    // close flushes the stream, so the check also covers a failed write.
    if (!out) return fail("cannot write " + script);

    // "cmd /c update.bat" from the working directory, without window options.
    // The interpreter is the system's own, never a cmd.exe of the folder.
    ProcessSpec spec;
    spec.program = windows::systemProgram("cmd.exe");
    // The relative name update.bat resolves against the working directory set below.
    spec.args = {"/c", "update.bat"};
    spec.environment = processEnvironmentWithout(cleared);
    spec.workingDirectory = folder;
    auto started = startProcess(spec);
    if (!started) return fail("cannot start " + script + ": " + started.error());
    return *started;
}

}  // namespace platform
