/*
 * Inspects windows on the X server named by DISPLAY. It finds a window by title through the window
 * tree, reads its size, visibility and decoration hint, asks it to close, measures how much of it
 * differs from its main colour, and saves a screenshot. Each function opens its own connection,
 * and the DisplayPtr deleter closes it when the function returns.
 */
#include "support/x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "support/test_support.hpp"

namespace testing_support {

namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

DisplayPtr openDisplay() {
    return DisplayPtr(XOpenDisplay(nullptr), XCloseDisplay);
}

// Depth-first: a window's own name is checked before its children, and the first match ends the
// search.
std::optional<Window> search(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        bool match = title == name;
        XFree(name);
        if (match) return window;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // A failed query ends this branch as not found.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) found = search(display, children[i], title);
    if (children != nullptr) XFree(children);
    return found;
}

bool wantsDecorations(Display* display, Window window) {
    Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads up to 5 fields of the hint property; a missing or unreadable property counts as
    // decorated.
    if (XGetWindowProperty(display, window, hints, 0, 5, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) != Success ||
        data == nullptr) {
        return true;
    }
    auto* values = reinterpret_cast<unsigned long*>(data);
    // The window counts as undecorated only when at least 3 fields came back, the first has the
    // bit with value 2 set, and the third is zero.
    bool decorated = !(items >= 3 && (values[0] & 2) != 0 && values[2] == 0);
    XFree(data);
    return decorated;
}

}  // namespace

bool hasDisplay() {
    return openDisplay() != nullptr;
}

std::optional<XWindowState> findWindow(const std::string& title) {
    DisplayPtr display = openDisplay();
    if (!display) return std::nullopt;
    auto window = search(display.get(), DefaultRootWindow(display.get()), title);
    if (!window) return std::nullopt;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display.get(), *window, &attributes);
    return XWindowState{*window, attributes.width, attributes.height,
                        attributes.map_state == IsViewable,
                        wantsDecorations(display.get(), *window)};
}

void requestClose(unsigned long window) {
    DisplayPtr display = openDisplay();
    if (!display) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // A WM_PROTOCOLS message carrying WM_DELETE_WINDOW is the close request that windows taking
    // part in that protocol act on.
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    XFlush(display.get());
}

double contentShare(unsigned long window) {
    DisplayPtr display = openDisplay();
    if (!display) return 0;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display.get(), window, &attributes);
    int width = attributes.width, height = attributes.height;
    XImage* image = XGetImage(display.get(), window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    std::map<unsigned long, long> counts;
    // Samples every second pixel in each direction, which is a quarter of the pixels.
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; x += 2) ++counts[XGetPixel(image, x, y)];
    }
    XDestroyImage(image);
    long total = 0, most = 0;
    for (auto& [pixel, count] : counts) {
        total += count;
        most = std::max(most, count);
    }
    // Example: 100 samples of which 90 share one value give 1 - 90/100 = 0.1.
    return total == 0 ? 0 : 1.0 - static_cast<double>(most) / static_cast<double>(total);
}

bool saveScreenshot(const std::string& name) {
    std::string folder = sourceDir() + "/artifacts";
    std::filesystem::create_directories(folder);
    // Runs `import -window root` with up to 20 s to finish; only exit status 0 counts as success.
    ChildProcess capture({"import", "-window", "root", folder + "/" + name});
    return capture.wait(std::chrono::seconds(20)) == 0;
}

}  // namespace testing_support
