#pragma once
// Looking at real windows on the test's X server (DISPLAY).
#include <optional>
#include <string>
#include <vector>

#include "testlib/test_support.hpp"

namespace testing_support {

// Xvfb on a display number it picks itself, for tests that need an X server
// of their own (a tray host, for one); stopped at the end of scope.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // ":N", or "" when the server did not start.
    const std::string& display() const { return display_; }

private:
    ChildProcess process_;
    std::string display_;
};

struct XWindowState {
    unsigned long id = 0;
    int x = 0;  // position relative to the root window
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;  // mapped and shown
    bool decorated = true;  // false when the window asks for no frame
};

// Whether a display can be opened.
bool hasDisplay();
// The top-level window titled `title`, if any.
std::optional<XWindowState> findWindow(const std::string& title);
// The first window at or below `top` (the root when 0), depth-first, whose
// WM_CLASS class is `windowClass` and that is viewable.
std::optional<XWindowState> findViewableOfClass(const std::string& windowClass,
                                                unsigned long top = 0);
// A viewable top-level window whose _NET_WM_WINDOW_TYPE is `type`, such as
// "_NET_WM_WINDOW_TYPE_TOOLTIP" or "_NET_WM_WINDOW_TYPE_POPUP_MENU".
std::optional<XWindowState> findViewableOfType(const std::string& type);
// Moves the pointer to the centre of `window` with xdotool and, with a
// `button`, clicks it there; false when xdotool failed.
bool pointAt(const XWindowState& window, std::optional<int> button = std::nullopt);
// Asks the window to close the way a window manager's close button does.
void requestClose(unsigned long window);
// Share of the window's pixels that differ from its most common
// colour; 0 for a blank window.
double contentShare(unsigned long window);
// Saves a screenshot of the whole screen as PNG under artifacts/; false on failure.
bool saveScreenshot(const std::string& name);

}  // namespace testing_support
