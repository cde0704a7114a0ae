#pragma once
// Handing the foreground to the launcher that already runs. Callable from any thread.

namespace platform {

// Lets another process bring its window to the front while this one holds
// the user's attention: a second start calls it before it asks the running
// launcher to show its window (Windows: AllowSetForegroundWindow; elsewhere
// the desktop decides, and this does nothing).
void allowForegroundHandOff();

}  // namespace platform
