#pragma once
// Files of the launcher's own stores that can no longer be read are kept for
// inspection rather than deleted or left in the way.
#include <string>

#include "support/result.hpp"

namespace platform {

// Renames `path` to "<path>.damaged-<seconds since 1970>-<random hex>" in the
// same folder, logs it with `reason`, and returns the new name; fails with
// the reason when it cannot be renamed.
Result<std::string> moveAside(const std::string& path, const std::string& reason);

}  // namespace platform
