#pragma once
// A private X server for tests of native windows, and a client connection to
// look at its windows and ask them what a window manager would.
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.hpp"

struct _XDisplay;

namespace testing_support {

// An X window id.
using XWindow = unsigned long;

// Xvfb on a display number it picks itself; stopped at the end of scope.
class XServer {
public:
    XServer();
    // ":N", or "" when the server did not start.
    const std::string& display() const { return display_; }

private:
    ChildProcess process_;
    std::string display_;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;  // position relative to the root window
};

class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return display_ != nullptr; }
    XWindow root() const;
    // The direct children of the root, bottom first.
    std::vector<XWindow> topLevels() const;
    // Windows at or below `top`, depth-first, whose name (WM_NAME) is `name`.
    std::vector<XWindow> findByName(const std::string& name, XWindow top) const;
    std::string name(XWindow window) const;
    // The class part of WM_CLASS, "" when unset.
    std::string windowClass(XWindow window) const;
    bool viewable(XWindow window) const;
    Rect geometry(XWindow window) const;
    // Viewable direct children of the root whose _NET_WM_WINDOW_TYPE is `type`,
    // e.g. "_NET_WM_WINDOW_TYPE_TOOLTIP" or "_NET_WM_WINDOW_TYPE_POPUP_MENU".
    std::vector<XWindow> viewableOfType(const std::string& type) const;
    // Asks the window to close, as a window manager's close button does
    // (a WM_DELETE_WINDOW message).
    void requestClose(XWindow window) const;
    // Number of the window's pixels whose brightest channel exceeds `level`.
    long pixelsBrighterThan(XWindow window, int level) const;

private:
    _XDisplay* display_ = nullptr;
};

// Runs xdotool on `display` with `arguments`; true when it succeeded.
bool xdotool(const std::string& display, const std::vector<std::string>& arguments);
// Clicks `button` at the centre of `area` with xdotool.
bool clickAt(const std::string& display, const Rect& area, int button);
// Saves a picture of the whole screen as `path`.
bool screenshot(const std::string& display, const std::string& path);

}  // namespace testing_support
