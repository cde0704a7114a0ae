#pragma once
// Opening a file the way the desktop shell does. Callable from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace platform {

// Runs `file` with `args` when it is an executable regular file; otherwise
// hands it to the desktop's opener (xdg-open) as its one argument. Never goes
// through a shell and does not wait. `directory`, when not empty, is the
// working directory of what is started. Fails when the file does not exist or
// nothing could be started. Linux only: Windows opens files through
// handlers::ShellExecute.
Result<void> openFile(const std::string& file, const std::vector<std::string>& args,
                      const std::string& directory);

// Gives the execute bit to a regular file that is a Linux program (it starts
// with the ELF magic or "#!"), for each of owner, group and others that may
// read it. `head`, when given, holds the file's first bytes (4 or more, or all
// of it): a file that it does not show as a program is left alone without
// being opened. Returns whether the file is such a program; an error when it
// cannot be read or its mode cannot be changed. Windows has no execute bit:
// always false there.
Result<bool> markExecutableIfProgram(const std::string& path,
                                     std::optional<std::string_view> head = std::nullopt);

}  // namespace platform
