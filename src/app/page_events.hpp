#pragma once
// What the launcher sends to the pages, one function per event and per window
// operation. Each takes the window context, which is null until startup has
// published it: then nothing is sent. Callable from any thread; events keep
// the order of the calls.
#include <string>

#include "model/records.hpp"
#include "shell/shell.hpp"

namespace app {

// "pushToast" with {"message", "type"}: a short notification.
void pushToast(const shell::Window* window, const model::Toast& toast);
// "downloadProgress" with the status record {"status", "progress", "speed"}.
void sendStatus(const shell::Window* window, const model::Status& status);
// "updateAvailable" with {"version", "url"}: a newer launcher to install.
void sendUpdateOffer(const shell::Window* window, const std::string& version,
                     const std::string& url);

void showWindow(const shell::Window* window);
void hideWindow(const shell::Window* window);
void minimiseWindow(const shell::Window* window);
// Reloads the page, so that the router renders what fits the current state.
void reloadPage(const shell::Window* window);
// Asks the window to close for good (the before-close hook decides).
void quitWindow(const shell::Window* window);
// Opens an http, https or mailto address in the system browser.
void openInBrowser(const shell::Window* window, const std::string& url);

}  // namespace app
