#include <windows.h>

#include "platform/foreground/foreground.hpp"

namespace platform {

void allowForegroundHandOff() {
    // The running launcher's process id is not known here: any process may.
    AllowSetForegroundWindow(ASFW_ANY);
}

}  // namespace platform
