/*
 * Mirrors the desktop shell's open call on Linux. It checks the verb, then the file, then the
 * directory, mapping each failure to the shell's numeric code. It then splits the parameters into
 * arguments and hands everything to platform::openFile.
 */
#include "handlers/shell_execute.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files/file_open.hpp"
#include "support/text.hpp"

namespace handlers {

namespace {

// Codes the desktop shell answers with.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kNoAssociation = 31;

// Same message form as the Windows build, so callers see one format on both platforms.
Error shellError(int code) {
    return fail("ShellExecute failed with code " + std::to_string(code));
}

// std::string can hold embedded zero characters, which a zero-terminated API could not receive.
bool holdsZero(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// Arguments of a command-line text: split at blanks, "double quotes" group.
std::vector<std::string> splitParameters(const std::string& text) {
    std::vector<std::string> args;
    std::string current;
    // `started` lets a quoted empty argument survive while runs of blanks add nothing: a  "" b
    // gives ["a", "", "b"].
    bool quoted = false, started = false;
    for (char c : text) {
        // Quotes are dropped and may open mid-word: ab"c d"e gives the single argument "abc de".
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (started) args.push_back(std::move(current));
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    // An unclosed quote runs to the end of the text.
    if (started) args.push_back(std::move(current));
    return args;
}

}  // namespace

Result<void> ShellExecute(void* /*window*/, const std::string& verb, const std::string& file,
                          const std::string& parameters, const std::string& directory,
                          int /*show*/) {
    // A text that cannot be passed on counts as absent: the default verb, no
    // file, no parameters, the current directory.
    bool defaultVerb = verb.empty() || holdsZero(verb) || support::equalsIgnoreCase(verb, "open");
    // Any other verb, such as "print", fails with 31.
    if (!defaultVerb) return shellError(kNoAssociation);
    std::error_code error;
    // The error_code overload does not throw; a failed check counts as a missing file.
    if (file.empty() || holdsZero(file) || !std::filesystem::exists(file, error)) {
        return shellError(kFileNotFound);
    }
    std::string workingDirectory = holdsZero(directory) ? "" : directory;
    if (!workingDirectory.empty() && !std::filesystem::is_directory(workingDirectory, error)) {
        return shellError(kPathNotFound);
    }
    // Parameters holding a zero character are dropped as a whole, not split.
    auto args = holdsZero(parameters) ? std::vector<std::string>{} : splitParameters(parameters);
    // Any failure to open is reported as code 5.
    if (!platform::openFile(file, args, workingDirectory)) return shellError(kAccessDenied);
    return {};
}

}  // namespace handlers
