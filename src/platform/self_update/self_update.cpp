// The update scripts of both platforms, as text, and their start.
#include "platform/self_update/self_update.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/paths/paths.hpp"
#include "platform/process/process.hpp"
#include "support/hash.hpp"
#include "support/text.hpp"
#include "support/utf8_path.hpp"

namespace platform {

namespace {

// The names that batchQuote writes as references and batchPathVariables fills in; since both read
// these constants, a path beyond ASCII resolves to its value.
constexpr const char* kNewFileVariable = "HALVORA_UPDATE_NEW_FILE";
constexpr const char* kLauncherVariable = "HALVORA_UPDATE_LAUNCHER";

// Tests bytes, so any UTF-8 multibyte character counts as beyond ASCII.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A path in double quotes for a batch file; "%" is doubled because the
// command interpreter expands %...% even inside quotes. The interpreter reads
// the file in the console's code page, so a path beyond ASCII is read from
// the variable `variable` of the script's environment instead.
std::string batchQuote(std::string_view path, const char* variable) {
    // Any byte of 0x80 or above makes the whole path a reference, for example
    // "%HALVORA_UPDATE_NEW_FILE%", and no '%' doubling is needed.
    if (!isAscii(path)) return "\"%" + std::string(variable) + "%\"";
    std::string out = "\"";
    for (char c : path) {
        out += c;
        if (c == '%') out += '%';
    }
    return out + "\"";
}

}  // namespace

// The executable appears twice with the same variable, and batchPathVariables emits that variable
// once.
std::string batchUpdateScript(const std::string& updateFile, const std::string& executable) {
    return "@echo off\n"
           ":loop\n"
           "timeout /t 1 /nobreak > nul\n"
           "move /y " +
           batchQuote(updateFile, kNewFileVariable) + " " +
           batchQuote(executable, kLauncherVariable) +
           "\n"
           "if errorlevel 1 goto loop\n"
           "start \"\" " +
           batchQuote(executable, kLauncherVariable) +
           "\n"
           "del \"%~f0\"\n";
}

// An entry NAME=path is made only for a path that batchQuote turned into a reference, both
// deciding by isAscii; two ASCII paths give an empty list.
std::vector<std::string> batchPathVariables(const std::string& updateFile,
                                            const std::string& executable) {
    std::vector<std::string> entries;
    for (const auto& [name, path] :
         {std::pair{kNewFileVariable, &updateFile}, std::pair{kLauncherVariable, &executable}}) {
        if (isAscii(*path)) continue;
        std::string entry = name;
        entry.append("=").append(*path);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string shellQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string shellUpdateScript(const std::string& updateFile, const std::string& executable,
                              long oldPid) {
    return "#!/bin/sh\n"
           "# Swaps in the downloaded launcher once the old one has ended, then starts it.\n"
           "old_pid=" +
           std::to_string(oldPid) +
           "\n"
           "new_file=" +
           shellQuote(updateFile) +
           "\n"
           "launcher=" +
           shellQuote(executable) +
           "\n"
           "# The old launcher holds the single-instance port until it has ended.\n"
           "while kill -0 \"$old_pid\" 2>/dev/null &&\n"
           "    ! grep -q ') Z ' \"/proc/$old_pid/stat\" 2>/dev/null; do\n"
           "    sleep 1\n"
           "done\n"
           "# Retry a while; if the move keeps failing, the old launcher starts again.\n"
           "tries=0\n"
           "until mv -f -- \"$new_file\" \"$launcher\"; do\n"
           "    tries=$((tries + 1))\n"
           "    [ \"$tries\" -ge 30 ] && break\n"
           "    sleep 1\n"
           "done\n"
           "chmod +x -- \"$launcher\"\n"
           "rm -f -- \"$0\"\n"
           "exec \"$launcher\"\n";
}

// The order matters: the script is written, the environment is assembled, the download's digest is
// checked, and only then is the script started. The platform's detail functions supply its name,
// text, extra variables and runner.
Result<int> startUpdateScript(const std::string& updateFile, const std::string& sha256,
                              const std::string& executable,
                              const std::vector<std::string>& cleared) {
    if (executable.empty()) return fail("the launcher's own path is unknown");
    std::string folder = workingDir();
    if (folder.empty()) return fail("the working directory is unknown");
    std::filesystem::path path = support::utf8Path(folder) / detail::updateScriptName();
    std::string script = support::utf8Text(path);
    // The script's name is joined to the working directory as a UTF-8 path; trunc overwrites any
    // script left from an earlier run.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << detail::updateScriptText(updateFile, executable);
    out.close();
    // close flushes the stream, so checking it afterwards catches a failed write as well as a
    // failed open.
    if (!out) return fail("cannot write " + script);
    std::error_code ignored;
    // Errors are ignored; an interpreter is given the script to read, so it needs no execute bit.
    std::filesystem::permissions(path, std::filesystem::perms(0644),
                                 std::filesystem::perm_options::replace, ignored);
    ProcessSpec spec = detail::updateScriptRunner(script);
    // The platform's entries come after the inherited ones, which have the `cleared` names
    // removed; mergeEnvironment builds the final environment from this list.
    std::vector<std::string> environment = processEnvironmentWithout(cleared);
    for (std::string& entry : detail::updateScriptEnvironment(updateFile, executable)) {
        environment.push_back(std::move(entry));
    }
    spec.environment = mergeEnvironment(environment);
    spec.workingDirectory = folder;
    // The file was verified while it was written; another program may have
    // replaced it since, and the script would move it into place unseen.
    auto digest = support::hashFileHex(support::HashKind::Sha256,
                                       support::utf8Text(support::utf8Path(folder) / updateFile));
    // A failed hash counts as a mismatch; case is ignored, so an upper-case digest matches. Either
    // way the script file is removed and nothing is started.
    if (!digest || !support::equalsIgnoreCase(*digest, sha256)) {
        std::filesystem::remove(path, ignored);
        return fail(updateFile + " no longer has the SHA-256 digest " + sha256);
    }
    auto started = startProcess(spec);
    if (!started) return fail("cannot start " + script + ": " + started.error());
    // The value is the script's process id.
    return *started;
}

}  // namespace platform
