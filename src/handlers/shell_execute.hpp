#pragma once
// The desktop shell's "open a file" call, as far as Linux has it.
#include <string>

#include "support/result.hpp"

namespace handlers {

// Opens `file` with the shell verb `verb`: only "open" (and the default verb,
// asked for with an empty verb or one holding a zero character) exists here.
// `parameters` are split at blanks, double quotes grouping, and passed to the
// program without a shell; `directory` is its working directory (the
// current one when empty). An executable file is run, anything else handed to
// the desktop's opener (platform::openFile). `window` and `show` have no
// meaning on Linux. Does not wait. Fails with "ShellExecute failed with code
// %d" and the shell's code: 2 file not found, 3 directory not found,
// 31 no program for the verb, 5 the start was refused. Any thread.
Result<void> ShellExecute(void* window, const std::string& verb, const std::string& file,
                          const std::string& parameters, const std::string& directory, int show);

}  // namespace handlers
