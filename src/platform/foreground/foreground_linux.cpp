/*
 * Nothing to grant on Linux: the desktop decides which window comes to the front.
 */
#include "platform/foreground/foreground.hpp"

namespace platform {

void allowForegroundHandOff() {}

}  // namespace platform
