// Realised as a file in the user's runtime folder, held open with a shared
// advisory lock while the launcher runs.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

#include "platform/named_mutex/named_mutex.hpp"
#include "support/os/posix_linux.hpp"

namespace platform {

NamedMutex openNamedMutex(const std::string& name) {
    std::string error;
    std::string folder = support::os::runtimeDir(error);
    if (folder.empty()) return NamedMutex{};
    std::string path = folder + "/" + name + "." + std::to_string(getuid()) + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) flock(fd, LOCK_SH | LOCK_NB);
    return NamedMutex{fd};
}

void closeNamedMutex(NamedMutex& mutex) {
    // Closing the file at the end of this scope releases the lock.
    support::os::OwnedFd held(static_cast<int>(std::exchange(mutex.handle, -1)));
}

}  // namespace platform
