#pragma once
// An app-style browser window that shows the browser shell's pages as the
// launcher's window: the system's Edge started with "--app=" and a profile
// folder of the launcher's own (Windows). Without Edge, the address goes to
// the default browser, and the window operations have nothing to act on.
// The window ends with the launcher's process, however that ends. Every
// operation may be called from any thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "support/result.hpp"

namespace platform {

struct AppWindowOptions {
    // The address to show: a new one for each start (its key opens the page once).
    std::function<std::string()> address;
    std::string profileDir;  // the browser's user data folder
    int width = 800;
    int height = 600;
    // Part of every page title: finds the window when the browser handed the
    // start to an instance of the same profile that already ran.
    std::string titleMark;
    // Opens the address in the default browser when there is no Edge.
    std::function<Result<void>(const std::string& url)> openDefault;
};

// The arguments Edge gets for `options` and the address `url` (after the program name).
std::vector<std::string> appWindowArguments(const AppWindowOptions& options,
                                            const std::string& url);

// Edge's path: the App Paths key "msedge.exe" of the machine, then Edge's
// install folders under Program Files; "" when there is none. The current
// user's App Paths key (first) and local application data folder (last),
// which an unelevated program can write, count only when `development`.
std::string findEdge(bool development = config::kDevelopmentBuild);

class AppWindow {
public:
    explicit AppWindow(AppWindowOptions options);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // Starts Edge with the address, or hands it to the default browser.
    Result<void> open();
    // Shows the window; opens it again when the user closed it.
    void show();
    void hide();
    void minimise();
    void unminimise();
    // Kept for a window opened again later.
    void setAlwaysOnTop(bool on);
    // Asks the window to close.
    void close();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
