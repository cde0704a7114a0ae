#include <windows.h>

#include "platform/named_mutex/named_mutex.hpp"
#include "support/os/wide_windows.hpp"

namespace platform {

NamedMutex openNamedMutex(const std::string& name) {
    // Default security, not owned; whether it existed already does not matter.
    HANDLE handle = CreateMutexW(nullptr, FALSE, support::os::widen(name).c_str());
    return NamedMutex{handle == nullptr ? -1 : reinterpret_cast<std::intptr_t>(handle)};
}

void closeNamedMutex(NamedMutex& mutex) {
    if (mutex.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(mutex.handle));
    mutex.handle = -1;
}

}  // namespace platform
