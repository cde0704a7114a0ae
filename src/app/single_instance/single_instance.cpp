#include "app/single_instance/single_instance.hpp"

#include <chrono>
#include <thread>

#include "platform/loopback/loopback.hpp"
#include "support/background.hpp"

namespace app::single_instance {

void bringForward(const shell::Window& window) {
    window.show();
    window.unminimise();
    window.setAlwaysOnTop(true);
    support::runInBackground("[Launcher] Raise window", [&window] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        window.setAlwaysOnTop(false);
    });
}

void runInstanceListener(const std::atomic<bool>& stop, platform::Socket listener,
                         const WindowLookup& window) {
    while (!stop.load()) {
        platform::Accepted accepted = platform::acceptWithDeadline(listener, 1000);
        if (accepted.outcome == platform::AcceptOutcome::timeout) continue;
        if (accepted.outcome == platform::AcceptOutcome::failed) return;
        // The connection (accepted.socket) closes once the window was asked forward.
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (const shell::Window* found = window()) {
                bringForward(*found);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

}  // namespace app::single_instance
