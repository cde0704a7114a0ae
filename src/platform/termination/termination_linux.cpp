#include <unistd.h>

#include <csignal>

#include "platform/termination/termination.hpp"
#include "support/background.hpp"
#include "support/os/posix_linux.hpp"

namespace platform {

namespace {

// The signal handler only writes a byte here; a thread waits for it.
int signalPipe[2] = {-1, -1};

}  // namespace

void onTerminationRequest(std::function<void()> handler) {
    if (pipe(signalPipe) != 0) return;
    auto onSignal = [](int) {
        char byte = 1;
        [[maybe_unused]] auto written = write(signalPipe[1], &byte, 1);
    };
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    support::runInBackground("[Shell] Signal watcher", [handler = std::move(handler)] {
        // A byte, the end or a failure: each ends the wait.
        char byte = 0;
        support::os::readSome(signalPipe[0], &byte, 1);
        handler();
    });
}

}  // namespace platform
