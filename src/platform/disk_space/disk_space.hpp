#pragma once
// Free space of a file system. Callable from any thread.
#include <cstdint>
#include <string>

#include "support/result.hpp"

namespace platform {

// Bytes that the calling user may still write on the file system holding
// `path` (an existing file or folder). Fails with the system's reason.
Result<uint64_t> freeDiskSpace(const std::string& path);

}  // namespace platform
