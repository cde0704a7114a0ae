/*
 * Starts a private Xvfb server and gives tests an Xlib connection to it. XServer reads the display
 * number Xvfb picks and keeps it as ":N". XClient is built from that string; it walks the window
 * tree from the root, reads names, classes, visibility, geometry, window types and pixels, and
 * sends close requests. Free functions drive the same display through the xdotool and import
 * commands, each run as a child process with a time limit.
 */
#include "support/x_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>

namespace testing_support {

namespace {

using namespace std::chrono_literals;

std::vector<XWindow> childrenOf(Display* display, XWindow window) {
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<XWindow> result;
    // When the query fails, the result stays empty, so tree walks treat that window as having no
    // children.
    if (XQueryTree(display, window, &rootReturn, &parent, &children, &count) != 0) {
        result.assign(children, children + count);
    }
    if (children != nullptr) XFree(children);
    return result;
}

std::string nameOf(Display* display, XWindow window) {
    char* name = nullptr;
    std::string result;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) result = name;
    if (name != nullptr) XFree(name);
    return result;
}

void collectNamed(Display* display, XWindow window, const std::string& name,
                  std::vector<XWindow>& found) {
    if (nameOf(display, window) == name) found.push_back(window);
    // Checks the window itself before its children, so results come in depth-first, parent-first
    // order.
    for (XWindow child : childrenOf(display, window)) collectNamed(display, child, name, found);
}

// Windows may vanish between a query and the next; such errors are expected.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

XServer::XServer()
    : process_({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp"}) {
    // Waits up to 10 s for that line; the result is ignored, and empty output leaves display_
    // empty.
    waitUntil([this] { return process_.output().find('\n') != std::string::npos; }, 10s);
    std::string number = process_.output();
    number.erase(std::remove(number.begin(), number.end(), '\n'), number.end());
    // Example: output "7\n" becomes ":7".
    if (!number.empty()) display_ = ":" + number;
}

XClient::XClient(const std::string& display) {
    // The handler is process-wide and is set before connecting, so errors from every later call on
    // any connection are ignored.
    XSetErrorHandler(ignoreErrors);
    display_ = XOpenDisplay(display.c_str());
}

XClient::~XClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

XWindow XClient::root() const {
    return DefaultRootWindow(display_);
}

std::vector<XWindow> XClient::findByName(const std::string& name, XWindow top) const {
    std::vector<XWindow> found;
    collectNamed(display_, top, name, found);
    return found;
}

std::vector<XWindow> XClient::topLevels() const {
    return childrenOf(display_, root());
}

std::string XClient::name(XWindow window) const {
    return nameOf(display_, window);
}

std::string XClient::windowClass(XWindow window) const {
    XClassHint hint{};
    if (XGetClassHint(display_, window, &hint) == 0) return "";
    std::string result = hint.res_class != nullptr ? hint.res_class : "";
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return result;
}

bool XClient::viewable(XWindow window) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

Rect XClient::geometry(XWindow window) const {
    XWindowAttributes attributes{};
    Rect area;
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return area;
    Window child = 0;
    // Translates the window's origin into root coordinates; a failed attribute read returns an
    // all-zero Rect.
    XTranslateCoordinates(display_, window, root(), 0, 0, &area.x, &area.y, &child);
    area.width = attributes.width;
    area.height = attributes.height;
    return area;
}

std::vector<XWindow> XClient::viewableOfType(const std::string& type) const {
    Atom property = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
    Atom wanted = XInternAtom(display_, type.c_str(), False);
    std::vector<XWindow> found;
    for (XWindow child : topLevels()) {
        if (!viewable(child)) continue;
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads up to 16 atoms of the window's type list and keeps the window if `wanted` is among
        // them.
        if (XGetWindowProperty(display_, child, property, 0, 16, False, XA_ATOM, &actualType,
                               &format, &count, &after, &data) == Success &&
            data != nullptr) {
            auto* atoms = reinterpret_cast<Atom*>(data);
            if (std::find(atoms, atoms + count, wanted) != atoms + count) found.push_back(child);
        }
        if (data != nullptr) XFree(data);
    }
    return found;
}

void XClient::requestClose(XWindow window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

long XClient::pixelsBrighterThan(XWindow window, int level) const {
    // Uses the size from geometry; a window whose image cannot be read counts 0.
    Rect area = geometry(window);
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(area.width),
                              static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    long count = 0;
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            // Takes the three 8-bit fields at bits 16, 8 and 0 of the pixel value; for example
            // 0x336699 gives 0x33, 0x66 and 0x99, so brightest is 153.
            int brightest = static_cast<int>(
                std::max({(pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff}));
            if (brightest > level) ++count;
        }
    }
    XDestroyImage(image);
    return count;
}

bool xdotool(const std::string& display, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // DISPLAY in the child's environment points xdotool at the given server; it has 10 s and must
    // exit with 0.
    ChildProcess tool(argv, {{"DISPLAY", display}});
    return tool.wait(10s) == 0;
}

bool clickAt(const std::string& display, const Rect& area, int button) {
    // Example: area {x 100, y 50, width 200, height 80} gives a click at (200, 90).
    return xdotool(display,
                   {"mousemove", std::to_string(area.x + area.width / 2),
                    std::to_string(area.y + area.height / 2), "click", std::to_string(button)});
}

bool screenshot(const std::string& display, const std::string& path) {
    ChildProcess tool({"import", "-display", display, "-window", "root", path});
    return tool.wait(20s) == 0;
}

}  // namespace testing_support
