#pragma once
// Looking at real windows on the test's X server (DISPLAY).
#include <optional>
#include <string>

namespace testing_support {

struct XWindowState {
    unsigned long id = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;  // mapped and shown
    bool decorated = true;  // false when the window asks for no frame
};

// Whether a display can be opened.
bool hasDisplay();
// The top-level window titled `title`, if any.
std::optional<XWindowState> findWindow(const std::string& title);
// Asks the window to close the way a window manager's close button does.
void requestClose(unsigned long window);
// Share of the window's pixels that differ from its most common
// colour; 0 for a blank window.
double contentShare(unsigned long window);
// Saves a screenshot of the whole screen as PNG under artifacts/; false on failure.
bool saveScreenshot(const std::string& name);

}  // namespace testing_support
