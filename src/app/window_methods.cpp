// Small bound methods: window, version, language, theme and browser.

#include "app/app.hpp"
#include "support/log.hpp"

void App::AppReady() {
    if (const shell::Window* w = window()) w->show();
    tasks.run("[Update] Release check", [this] { CheckForUpdates(); });
}

std::string App::GetVersion() {
    return Config.CurrentVersion;
}

void App::SetLanguage(int64_t number) {
    language.store(number);
    saveConfig();
    updateUI();
}

int64_t App::GetLanguage() {
    return language.load();
}

void App::SetTheme(const std::string& name) {
    writeLocked(*this, theme, name);
    saveConfig();
}

std::string App::GetTheme() {
    std::string current = readLocked(*this, theme);
    return current.empty() ? "dark" : current;
}

void App::OpenURL(const std::string& url) {
    if (const shell::Window* w = window()) w->openInBrowser(url);
}

// The window is dragged through the page's drag region.
void App::DragWindow() {}

void App::MinimizeWindow() {
    if (const shell::Window* w = window()) w->minimise();
}

void App::CloseWindow() {
    if (const shell::Window* w = window()) w->hide();
}
