#pragma once
// The desktop shell's "open a file" call.
#include <string>

#include "support/result.hpp"

namespace handlers {

// Opens `file` with the shell verb `verb`, `parameters` as its command-line
// text and `directory` as its working directory (the current one when empty).
// Does not wait. Fails with "ShellExecute failed with code %d" and the shell's
// code (2 file not found, 3 directory not found, 31 no program for the verb,
// 5 the start was refused, ...). Any thread.
//
// Windows: ShellExecuteW with the texts in UTF-16; a text holding a zero
// character goes as a null pointer, an empty one as an empty string; a result
// above 32 is success. `window` is the owner window (may be null), `show` the
// show command.
//
// Linux has only "open" (and the default verb, asked for with an empty verb or
// one holding a zero character); `parameters` are split at blanks, double
// quotes grouping, and passed without a shell; an executable file is run,
// anything else handed to the desktop's opener (platform::openFile). `window`
// and `show` have no meaning there.
Result<void> ShellExecute(void* window, const std::string& verb, const std::string& file,
                          const std::string& parameters, const std::string& directory, int show);

}  // namespace handlers
