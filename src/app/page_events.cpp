/*
 * Forwards each launcher event or window operation to the window. Each function checks for a null
 * window first, so calls made before the window exists do nothing. Event payloads are JSON built
 * from model records or from inline members.
 */
#include "app/page_events.hpp"

namespace app {

void pushToast(const shell::Window* window, const model::Toast& toast) {
    // The toast is sent through its JSON conversion as {"message", "type"}.
    if (window != nullptr) window->emit("pushToast", support::Json(toast));
}

void sendStatus(const shell::Window* window, const model::Status& status) {
    if (window != nullptr) window->emit("downloadProgress", support::Json(status));
}

void sendUpdateOffer(const shell::Window* window, const std::string& version,
                     const std::string& url) {
    if (window != nullptr) {
        // The payload is built inline from the two texts.
        window->emit("updateAvailable", support::Json{{"version", version}, {"url", url}});
    }
}

void showWindow(const shell::Window* window) {
    if (window != nullptr) window->show();
}

void hideWindow(const shell::Window* window) {
    if (window != nullptr) window->hide();
}

void minimiseWindow(const shell::Window* window) {
    if (window != nullptr) window->minimise();
}

void reloadPage(const shell::Window* window) {
    if (window != nullptr) window->reload();
}

void quitWindow(const shell::Window* window) {
    if (window != nullptr) window->quit();
}

void openInBrowser(const shell::Window* window, const std::string& url) {
    if (window != nullptr) window->openInBrowser(url);
}

}  // namespace app
