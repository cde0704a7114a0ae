/*
 * Supplies the Linux asset suffix and download name, and starts the update. The text from
 * shellUpdateScript, carrying this process's id for its wait, is written to update.sh in the
 * working directory and run by /bin/sh with the inherited environment minus the variables named in
 * `cleared`.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/self_update.hpp"

namespace platform {

std::string_view installerSuffix() {
    return "-linux-x86_64";
}

std::string_view updateFileName() {
    return "HalvoraLauncher_new";
}

Result<int> startUpdateScript(const std::string& updateFile, const std::string& executable,
                              const std::vector<std::string>& cleared) {
    if (executable.empty()) return fail("the launcher's own path is unknown");
    std::string folder = workingDir();
    if (folder.empty()) return fail("the working directory is unknown");
    std::string script = folder + "/update.sh";
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << shellUpdateScript(updateFile, executable, static_cast<long>(getpid()));
    out.close();
    // close flushes the stream, so the check also covers a failed write.
    if (!out) return fail("cannot write " + script);
    std::error_code ignored;
    // Errors are ignored; /bin/sh reads the file, so no execute bit is needed.
    std::filesystem::permissions(script, std::filesystem::perms(0644),
                                 std::filesystem::perm_options::replace, ignored);
    // The script path goes to sh as an argument, never through a command line.
    ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.args = {script};
    spec.environment = processEnvironmentWithout(cleared);
    spec.workingDirectory = folder;
    auto started = startProcess(spec);
    if (!started) return fail("cannot start " + script + ": " + started.error());
    return *started;
}

}  // namespace platform
