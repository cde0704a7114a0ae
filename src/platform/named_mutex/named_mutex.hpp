#pragma once
// A machine-wide named mutex that marks a running launcher. It decides
// nothing: creation never fails the caller.
#include <cstdint>
#include <string>

namespace platform {

// The open mutex. Its handle is opaque to callers (a lock file's descriptor on
// Linux, a HANDLE on Windows); -1 when there is none.
struct NamedMutex {
    std::intptr_t handle = -1;
};

// Creates or opens the mutex `name` without taking ownership.
NamedMutex openNamedMutex(const std::string& name);
void closeNamedMutex(NamedMutex& mutex);

}  // namespace platform
