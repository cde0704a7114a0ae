#include <windows.h>

#include <atomic>
#include <utility>

#include "platform/termination/termination.hpp"
#include "support/background.hpp"

namespace platform {

namespace {

std::function<void()> terminationHandler;
std::atomic<bool> requested{false};

// Runs on a thread the system starts for the console event. The handler runs
// on a task of its own; answering TRUE keeps the process alive until then
// (for a console window being closed the system ends it after a few seconds).
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    if (!requested.exchange(true))
        support::runInBackground("[Shell] Termination", terminationHandler);
    return TRUE;
}

}  // namespace

void onTerminationRequest(std::function<void()> handler) {
    terminationHandler = std::move(handler);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

}  // namespace platform
