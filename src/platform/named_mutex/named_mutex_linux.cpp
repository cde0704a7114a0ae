// Realised as a file in the user's runtime folder, held open with a shared
// advisory lock while the launcher runs.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/named_mutex/named_mutex.hpp"

namespace platform {

NamedMutex openNamedMutex(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = (runtime != nullptr && *runtime == '/') ? runtime : "/tmp";
    std::string path = folder + "/" + name + "." + std::to_string(getuid()) + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) flock(fd, LOCK_SH | LOCK_NB);
    return NamedMutex{fd};
}

void closeNamedMutex(NamedMutex& mutex) {
    if (mutex.handle >= 0) close(static_cast<int>(mutex.handle));
    mutex.handle = -1;
}

}  // namespace platform
