// The update scripts of both platforms, as text.
#include "platform/self_update.hpp"

namespace platform {

namespace {

// A path in double quotes for a batch file; "%" is doubled because the
// command interpreter expands %...% even inside quotes.
std::string batchQuote(std::string_view path) {
    // Each '%' gains a second one, so 50% becomes 50%%; every other character is copied as it is.
    std::string out = "\"";
    for (char c : path) {
        out += c;
        if (c == '%') out += '%';
    }
    return out + "\"";
}

}  // namespace

// The move is retried once a second until it reports success. Then start runs the executable as a
// separate process; its empty "" argument fills the title slot, so the quoted path is taken as the
// program. Finally %~f0, the script's own full path, deletes the script.
std::string batchUpdateScript(const std::string& updateFile, const std::string& executable) {
    return "@echo off\n"
           ":loop\n"
           "timeout /t 1 /nobreak > nul\n"
           "move /y " +
           batchQuote(updateFile) + " " + batchQuote(executable) +
           "\n"
           "if errorlevel 1 goto loop\n"
           "start \"\" " +
           batchQuote(executable) +
           "\n"
           "del \"%~f0\"\n";
}

// Each single quote closes the quoted word, adds an escaped quote and reopens the word, so it's
// becomes 'it'\''s'.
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

// The wait ends once kill -0 fails or /proc shows the process in state Z. The move is tried at
// most 30 times, and chmod, self-deletion and exec follow whether or not it succeeded.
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

}  // namespace platform
