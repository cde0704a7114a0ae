#pragma once
// Starting child processes without a shell. Callable from any thread.
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace platform {

struct ProcessSpec {
    std::string program;                                 // path, or a name looked up in PATH
    std::vector<std::string> args;                       // arguments after the program name
    std::optional<std::vector<std::string>> environment; // "NAME=value" entries; inherit when absent
    std::string workingDirectory;                        // inherit when empty
};

// Starts the process and does not wait for it; it is reaped in the background
// when it ends. It inherits only the standard input, output and error streams.
// Returns its process id, or the reason it could not start.
Result<int> startProcess(const ProcessSpec& spec);

}  // namespace platform
