#pragma once
// Running a system tool for its output (wmic). Windows only; any thread.
#include <string>
#include <vector>

#include "support/result.hpp"

namespace platform {

// Runs `program` (looked up as CreateProcessW does: the program's folder,
// system folders, PATH) with `args`, without a window, its input and error
// streams on NUL, and returns the bytes it wrote to its standard output. An
// error when it cannot be started, does not end within `timeoutMs` (it is then
// ended) or ends with a non-zero status.
Result<std::string> runToolOutput(const std::string& program, const std::vector<std::string>& args,
                                  unsigned timeoutMs = 30000);

}  // namespace platform
