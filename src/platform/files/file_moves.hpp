#pragma once
// Renaming and removing files that another program may hold open for a
// moment. On Windows a virus scanner or the search indexer opens a new file
// as soon as it is written, and a rename or removal then fails with a sharing
// violation until it lets go: these calls try again for a few seconds. Linux
// has no such locks and tries once. Callable from any thread; they block
// while they wait.
#include <chrono>
#include <string>

#include "support/result.hpp"

namespace platform {

// How long a rename or removal keeps trying while the file is held.
inline constexpr std::chrono::milliseconds kFileHeldPatience{5000};

// Failures carry the system's reason only; callers name the file.

// Renames `from` to `to`, replacing a file there.
Result<void> renameFile(const std::string& from, const std::string& to,
                        std::chrono::milliseconds patience = kFileHeldPatience);

// Removes the file (or empty folder) `path`; one that is not there counts as
// removed.
Result<void> removeFile(const std::string& path,
                        std::chrono::milliseconds patience = kFileHeldPatience);

// Removes the folder `path` with everything in it (or the file `path`); one
// that is not there counts as removed. Links and junctions are removed
// themselves, never what they point to. The first failure's reason.
Result<void> removeTree(const std::string& path,
                        std::chrono::milliseconds patience = kFileHeldPatience);

}  // namespace platform
