/*
 * Starts a private Xvfb server for tests and answers questions about the windows on the display
 * named by DISPLAY, opening a fresh Xlib connection for each query and closing it on return. The
 * find helpers walk the window tree depth first from the root, or from a given top window, and
 * stop at the first window a predicate accepts. They turn that window into an XWindowState holding
 * its position relative to the root, its size, whether it is viewable and whether it wants
 * decorations. Other helpers act on a window from outside: they move and click the pointer through
 * xdotool, send a close request, measure how varied its pixels are, and save a screenshot with the
 * import tool.
 */
#include "testlib/x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "testlib/test_support.hpp"

namespace testing_support {

namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// Windows come and go while a test walks the tree; a request about one that
// has just gone fails, which Xlib's default handler would turn into an exit.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

DisplayPtr openDisplay() {
    // The handler is installed before the connection opens, so every request on it already goes to
    // ignoreErrors. XSetErrorHandler affects the whole process, not just this display.
    XSetErrorHandler(ignoreErrors);
    // XOpenDisplay(nullptr) takes the display from the DISPLAY environment variable. A failed open
    // gives a null pointer, which every caller checks; when the pointer is not null, XCloseDisplay
    // runs as it goes out of scope.
    return DisplayPtr(XOpenDisplay(nullptr), XCloseDisplay);
}

// Preorder depth first: a window is tested before its children, and children are visited in the
// order XQueryTree returns them, so the first match wins. If a window's tree cannot be queried,
// for example because the window has just been destroyed, that branch ends without a result and
// the rest of the walk goes on.
std::optional<Window> search(Display* display, Window window,
                             const std::function<bool(Window)>& match) {
    if (match(window)) return window;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    // The loop stops as soon as one subtree yields a window, so later siblings are not visited.
    for (unsigned i = 0; i < count && !found; ++i) found = search(display, children[i], match);
    // The children array is allocated by Xlib and is freed here whether or not a match was found.
    if (children != nullptr) XFree(children);
    return found;
}

// Compares WM_NAME exactly. A window with no name, or whose name cannot be fetched, never matches.
bool hasTitle(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
    bool match = title == name;
    XFree(name);
    return match;
}

// Only the class part of WM_CLASS is compared, not the instance name. Both strings Xlib returned
// are freed, match or not.
bool hasClass(Display* display, Window window, const std::string& windowClass) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) return false;
    bool match = hint.res_class != nullptr && windowClass == hint.res_class;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return match;
}

// Reads up to 16 atoms of _NET_WM_WINDOW_TYPE and accepts the window if any of them equals wanted.
// A window listing two types matches either one. A missing property leaves data null and gives
// false.
bool hasType(Display* display, Window window, Atom wanted) {
    Atom property = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 16, False, XA_ATOM, &type, &format, &count,
                           &after, &data) != Success ||
        data == nullptr) {
        return false;
    }
    // Xlib returns format-32 property items as long-sized values, so the buffer can be read as
    // Atom values.
    auto* atoms = reinterpret_cast<Atom*>(data);
    bool match = std::find(atoms, atoms + count, wanted) != atoms + count;
    XFree(data);
    return match;
}

// False both for an unmapped window or one with an unmapped ancestor, and for a window whose
// attributes cannot be read.
bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// Defaults to true when the property is absent or unreadable. A window counts as undecorated only
// when at least three values were read, bit 2 of the first value is set and the third value is
// zero. For example, values {2, 0, 0} give false and {0, 0, 0} give true.
bool wantsDecorations(Display* display, Window window) {
    Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, hints, 0, 5, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) != Success ||
        data == nullptr) {
        return true;
    }
    auto* values = reinterpret_cast<unsigned long*>(data);
    bool decorated = !(items >= 3 && (values[0] & 2) != 0 && values[2] == 0);
    XFree(data);
    return decorated;
}

// An empty search result passes through as empty. The position is the window's origin translated
// into root coordinates, so a nested window still gets its absolute place on screen.
std::optional<XWindowState> stateOf(Display* display, std::optional<Window> window) {
    if (!window) return std::nullopt;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, *window, &attributes);
    XWindowState state{*window};
    Window child = 0;
    XTranslateCoordinates(display, *window, DefaultRootWindow(display), 0, 0, &state.x, &state.y,
                          &child);
    state.width = attributes.width;
    state.height = attributes.height;
    state.viewable = attributes.map_state == IsViewable;
    state.decorated = wantsDecorations(display, *window);
    return state;
}

}  // namespace

// No reset when the last client leaves: the helpers here connect for each
// query, and a server that resets in between refuses the next client.
XServer::XServer()
    : process_({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp",
                "-noreset"}) {
    // With -displayfd 1, Xvfb picks a free display number itself and writes it to standard output,
    // followed by a newline. The constructor waits up to ten seconds for that newline.
    waitUntil([this] { return process_.output().find('\n') != std::string::npos; },
              std::chrono::seconds(10));
    std::string number = process_.output();
    number.erase(std::remove(number.begin(), number.end(), '\n'), number.end());
    // Output "5\n" gives ":5". If nothing arrived in time, display_ is not assigned.
    if (!number.empty()) display_ = ":" + number;
}

// Asked to stop, Xvfb removes its lock file and socket, so the next server
// can take the display number at once.
XServer::~XServer() {
    process_.kill(SIGTERM);
    // The wait is capped at five seconds, so a server that ignores SIGTERM cannot hang the test
    // run here.
    process_.wait(std::chrono::seconds(5));
}

// Opens a connection and closes it at once. True means DISPLAY names a server that accepts
// clients.
bool hasDisplay() {
    return openDisplay() != nullptr;
}

// Returns the first window, in depth-first order, whose WM_NAME equals title exactly. Returns
// nothing when there is no display or no such window.
std::optional<XWindowState> findWindow(const std::string& title) {
    DisplayPtr display = openDisplay();
    if (!display) return std::nullopt;
    Display* d = display.get();
    return stateOf(
        d, search(d, DefaultRootWindow(d), [&](Window w) { return hasTitle(d, w, title); }));
}

std::optional<XWindowState> findViewableOfClass(const std::string& windowClass, unsigned long top) {
    DisplayPtr display = openDisplay();
    if (!display) return std::nullopt;
    Display* d = display.get();
    // A top of zero means the walk starts at the root; otherwise only top and its descendants are
    // searched. The class is checked first, so isViewable is only asked about windows of the right
    // class.
    return stateOf(d, search(d, top != 0 ? top : DefaultRootWindow(d), [&](Window w) {
                       return hasClass(d, w, windowClass) && isViewable(d, w);
                   }));
}

std::optional<XWindowState> findViewableOfType(const std::string& type) {
    DisplayPtr display = openDisplay();
    if (!display) return std::nullopt;
    Display* d = display.get();
    // type is an atom name. With only_if_exists set to False, a name the server has not seen yet
    // gets a new atom, which no window lists, so the search finds nothing.
    Atom wanted = XInternAtom(d, type.c_str(), False);
    return stateOf(d, search(d, DefaultRootWindow(d),
                             [&](Window w) { return isViewable(d, w) && hasType(d, w, wanted); }));
}

// Aims at the centre using integer halves: a window at (100, 50) sized 301x200 gets the pointer at
// (250, 150). Without a button the pointer only moves; with one, xdotool clicks that button after
// moving. Success means xdotool exited with status zero within ten seconds.
bool pointAt(const XWindowState& window, std::optional<int> button) {
    std::vector<std::string> command{"xdotool", "mousemove",
                                     std::to_string(window.x + window.width / 2),
                                     std::to_string(window.y + window.height / 2)};
    if (button) command.insert(command.end(), {"click", std::to_string(*button)});
    ChildProcess tool(command);
    return tool.wait(std::chrono::seconds(10)) == 0;
}

// Sends the client message a close button would send, WM_PROTOCOLS carrying WM_DELETE_WINDOW.
// Whether the window actually closes is up to its own client.
void requestClose(unsigned long window) {
    DisplayPtr display = openDisplay();
    if (!display) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the event goes to the client that created the window. The flush
    // sends it before the connection is closed.
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    XFlush(display.get());
}

// Measures how much of the window is not its most common pixel value, sampling every second pixel
// on every second row. On a 4x4 window, 4 pixels are sampled; if 3 are background and 1 is text,
// the result is 1 - 3/4 = 0.25. A single-coloured window gives 0, and so do a missing display and
// an image that cannot be read.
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
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; x += 2) ++counts[XGetPixel(image, x, y)];
    }
    XDestroyImage(image);
    long total = 0, most = 0;
    for (auto& [pixel, count] : counts) {
        total += count;
        most = std::max(most, count);
    }
    return total == 0 ? 0 : 1.0 - static_cast<double>(most) / static_cast<double>(total);
}

// Captures the whole root window into an artifacts folder under the source tree, creating the
// folder if needed. True when import exits with status zero within twenty seconds.
bool saveScreenshot(const std::string& name) {
    std::string folder = sourceDir() + "/artifacts";
    std::filesystem::create_directories(folder);
    ChildProcess capture({"import", "-window", "root", folder + "/" + name});
    return capture.wait(std::chrono::seconds(20)) == 0;
}

}  // namespace testing_support
