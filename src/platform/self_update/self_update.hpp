#pragma once
// Replacing the running launcher with a downloaded one: which release asset is
// this platform's launcher, where the download goes, and the helper script
// that swaps the executables once the running launcher has ended.
//
// The script texts of both platforms are built by portable functions so that
// each can be tested anywhere; the rest is chosen per OS.
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/process.hpp"
#include "support/result.hpp"

namespace platform {

// Name ending of the release asset that is this platform's launcher
// executable: ".exe" on Windows, "-linux-x86_64" on Linux (case-sensitive).
std::string_view installerSuffix();

// Name of the downloaded launcher in the working directory:
// "HalvoraLauncher_new.exe" on Windows, "HalvoraLauncher_new" on Linux.
std::string_view updateFileName();

// Writes this platform's update script into the working directory and starts
// it without waiting: once the running process has ended, it moves
// `updateFile` over `executable`, starts that executable in the same working
// directory and deletes itself, handing its process over to the launcher.
// Right before the start, `updateFile` must still have the SHA-256 digest
// `sha256` (hexadecimal, either case); otherwise nothing is started. The
// script, and so the new launcher, get this process's environment without the
// variables named in `cleared` (Windows: with the system folder first on PATH
// and no search of the current folder for programs). Returns the script's
// process id (the new launcher's once it runs), or the first step that
// failed. Any thread.
Result<int> startUpdateScript(const std::string& updateFile, const std::string& sha256,
                              const std::string& executable,
                              const std::vector<std::string>& cleared);

// The Windows script "update.bat": seven lines, each ended by "\n". Paths are
// written in double quotes with "%" doubled, so the command interpreter does
// not expand anything in them. A path with characters beyond ASCII, which the
// interpreter would read in the console's code page, is written as a
// reference to a variable of batchPathVariables instead.
std::string batchUpdateScript(const std::string& updateFile, const std::string& executable);

// The environment entries "update.bat" reads its paths beyond ASCII from.
std::vector<std::string> batchPathVariables(const std::string& updateFile,
                                            const std::string& executable);

// The POSIX sh script "update.sh": waits until process `oldPid` has ended (or
// is a zombie), moves `updateFile` over `executable` (retrying for about 30
// seconds), makes it executable, deletes itself and replaces itself with the
// launcher. Paths are single-quoted, so the shell interprets none of them.
std::string shellUpdateScript(const std::string& updateFile, const std::string& executable,
                              long oldPid);

// `text` as one single-quoted sh word: quotes inside become '\''.
std::string shellQuote(std::string_view text);

namespace detail {
// This platform's part of startUpdateScript: the script's file name in the
// working directory, its text, the entries it needs in its environment, and
// how it is run.
std::string_view updateScriptName();
std::string updateScriptText(const std::string& updateFile, const std::string& executable);
std::vector<std::string> updateScriptEnvironment(const std::string& updateFile,
                                                 const std::string& executable);
ProcessSpec updateScriptRunner(const std::string& scriptPath);
}  // namespace detail

}  // namespace platform
