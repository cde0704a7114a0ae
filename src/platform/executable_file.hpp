#pragma once
// Execute permission for downloaded programs: the game's manifest carries no
// file modes, so a program of this system is recognised by its first bytes.
// Callable from any thread.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace platform {

// Whether a file that starts with `head` is a program this system runs
// directly: an ELF image or a "#!" script.
bool looksExecutable(std::string_view head);

// Gives the file at `path` execute permission wherever it grants read
// permission, when its content looks executable; leaves other files alone.
// Returns the reason when the file cannot be read or its mode not changed.
Result<void> markExecutableIfProgram(const std::string& path);

}  // namespace platform
