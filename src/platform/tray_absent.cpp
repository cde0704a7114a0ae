// No tray icon: the seam for a build that has none yet (Windows, until its
// Shell_NotifyIconW tray lands). The browser shell runs no tray in any case.
#include "platform/tray.hpp"

namespace platform::tray {

void run(const Dispatch&, const std::function<void()>&, const std::function<void()>& onExit) {
    onExit();
}

bool setIcon(std::string_view) {
    return false;
}

void setTooltip(const std::string&) {}

void addMenuItem(const std::string&, const std::string&, std::function<void()>) {}

void setOnLeftClick(std::function<void()>) {}

void setOnRightClick(std::function<void()>) {}

void showMenu() {}

void quit() {}

}  // namespace platform::tray
