#pragma once
// The window shell: runs one window whose pages come from an asset handler,
// binds named methods to page script and delivers host events to it.
//
// Two backends share this interface: the native one (a GTK window with a
// WebKit web view) and the browser one (the same pages served on loopback to
// any browser). `run` picks the backend. Linux: HALVORA_SHELL=browser, or no
// display, selects the browser backend. Windows: the browser backend, shown in
// an app-style Edge window (the default browser without Edge) unless
// HALVORA_SHELL=browser asks for the address alone.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace shell {

using support::Json;

// One request of the web view for a page, script, style or picture.
struct Request {
    std::string method;
    std::string path;   // decoded URL path without the query
    std::string query;  // raw query text without "?", may be empty
};

// The answer being built; the router and views write into it.
struct Response {
    int status = 200;
    std::map<std::string, std::string> headers;
    std::string body;
    void write(std::string_view bytes) { body.append(bytes); }
};

using Handler = std::function<void(const Request&, Response&)>;
// Wraps the shell's own asset handler (`next`) and returns the handler used.
using Middleware = std::function<Handler(Handler next)>;

// A bound method: takes the call's arguments (a JSON array) and answers its
// JSON result; an error rejects the page's promise (arguments that do not fit).
using BoundMethod = std::function<Result<Json>(const Json& args)>;
using BoundMethods = std::map<std::string, BoundMethod>;

// The handle through which the application reaches the window. Every
// operation may be called from any thread; each hops to the UI thread itself.
struct Window {
    std::function<void()> show;
    std::function<void()> hide;
    std::function<void()> minimise;
    std::function<void()> unminimise;
    std::function<void(bool)> setAlwaysOnTop;
    std::function<void()> reload;
    // Asks the window to close for good; consults the before-close hook first.
    std::function<void()> quit;
    // Opens http, https and mailto addresses in the system browser.
    std::function<void(const std::string& url)> openInBrowser;
    // Delivers `payload` to the page's subscribers of `name`. Only queues the
    // event, never waits for the page; events keep the order of the calls.
    std::function<void(const std::string& name, const Json& payload)> emit;
    // Runs `work` on the UI thread, after the current call returns.
    std::function<void(std::function<void()> work)> dispatch;
    // True when the pages show in a desktop window of the launcher's own (the
    // native window, or the browser backend's page window): the tray icon
    // then goes with it, the way back to that window once it is hidden.
    bool desktopWindow = false;
};

struct Colour {
    unsigned char red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowOptions {
    std::string title;
    int width = 800;
    int height = 600;
    bool resizable = true;
    bool frameless = false;
    bool startHidden = false;
    bool alwaysOnTop = false;
    Colour background;
    // The window's and the taskbar's icon: the bytes of an .ico file; empty for none.
    std::string_view icon;
    // The files the shell's own asset handler serves, by request path such as
    // "/img/logo.png"; nullopt when there is none. Without it every file is 404.
    std::function<std::optional<std::string_view>(const std::string& path)> files;
    // Wraps the shell's own asset handler (the router).
    Middleware assets;
    BoundMethods bound;
    // Called once on a thread of its own right after the window exists.
    std::function<void(const Window&)> onStartup;
    // Called when the shell shuts down (a signal, or a quit the hook allowed).
    std::function<void(const Window&)> onShutdown;
    // Called when the window is asked to close; answering true refuses the close.
    std::function<bool(const Window&)> onBeforeClose;
};

// Runs the window until its life ends. Returns an error only when the shell
// cannot run. Call once, from the process's main thread.
Result<void> run(WindowOptions options);

}  // namespace shell
