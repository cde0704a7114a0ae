#pragma once
// Running a system tool for its output (wmic). Windows only; any thread.
#include <string>
#include <vector>

#include "support/result.hpp"

namespace platform {

// Runs the program at the full path `program` with `args`, without a window,
// its input and error streams on NUL, and returns the bytes it wrote to its
// standard output; it inherits no other handle of this process. An error when
// it cannot be started, does not end within `timeoutMs` (it is then ended) or
// ends with a non-zero status.
Result<std::string> runToolOutput(const std::string& program, const std::vector<std::string>& args,
                                  unsigned timeoutMs = 30000);

// The system's wmic (System32\wbem\WMIC.exe, or System32\wmic.exe where it
// lives there), never a copy in the launcher's or the working folder.
std::string wmicProgram();

// What wmic printed for `args`, as UTF-8 text; an error when it cannot run
// (it is gone from Windows 11 24H2 on) or fails.
Result<std::string> wmicOutput(const std::vector<std::string>& args);

}  // namespace platform
