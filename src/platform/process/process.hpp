#pragma once
// Child processes: starting them without a shell, their environment, and
// ending them by executable name. Callable from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace platform {

struct ProcessSpec {
    std::string program;            // path, or a name looked up in PATH
    std::vector<std::string> args;  // arguments after the program name
    std::optional<std::vector<std::string>>
        environment;               // "NAME=value" entries; inherit when absent
    std::string workingDirectory;  // inherit when empty
    // Windows: start with the main window hidden (STARTF_USESHOWWINDOW,
    // SW_HIDE). No meaning on Linux.
    bool hideWindow = false;
};

// Starts the process and does not wait for it; it is reaped in the background
// when it ends. It inherits only the standard input, output and error streams.
// Returns its process id (for logging), or the reason it could not start (for
// example a missing executable or working directory). On Windows the program
// and arguments go through windowsCommandLine and a name without a folder is
// looked up as CreateProcessW does; the environment goes as a sorted UTF-16
// block.
Result<int> startProcess(const ProcessSpec& spec);

// "NAME=value" entries with each name kept once, names compared without
// regard to ASCII case: the later entry wins and takes the place of its last
// occurrence. Entries without '=' (after a leading one) are dropped.
std::vector<std::string> mergeEnvironment(const std::vector<std::string>& entries);

// The command line that hands `program` and `args` to a Windows program
// unchanged, by the rules its C runtime (and CommandLineToArgvW) splits it:
// an argument with blanks, tabs or quotes, or an empty one, goes in double
// quotes, a quote inside becomes \", and backslashes are doubled only where
// a quote follows them. The program name is quoted when it holds a blank.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args);

// A copy of this process's environment as "NAME=value" entries. The launcher
// never changes its own environment once threads run: children get blocks
// built from this copy.
std::vector<std::string> processEnvironment();
// The same without the variables named in `names` (compared without regard to
// ASCII case).
std::vector<std::string> processEnvironmentWithout(const std::vector<std::string>& names);

// Ends every process whose executable is named `name` together with all its
// descendants. Windows runs the system's "taskkill /F /IM name /T" (without a
// console window) and waits for it; the answer is whether it succeeded.
// Linux does the same by SIGKILL: names are compared
// without regard to ASCII case with the file name of /proc/PID/exe, of argv[0]
// (with '/' or '\\' as separators), with the kernel's short name when `name`
// fits in it, and for "#!" scripts with the script's file name. The calling
// process is never ended. Returns whether any process matched.
bool killProcessTree(const std::string& name);

}  // namespace platform
