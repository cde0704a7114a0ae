#pragma once
// A machine-wide named mutex that marks a running launcher. It decides
// nothing: creation never fails the caller.
#include <string>

namespace platform {

struct NamedMutex {
    int handle = -1;
};

// Creates or opens the mutex `name` without taking ownership.
NamedMutex openNamedMutex(const std::string& name);
void closeNamedMutex(NamedMutex& mutex);

}  // namespace platform
