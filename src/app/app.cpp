// App's state: construction, the status record, the window's small bound
// methods and the persisted settings.
#include "app/app.hpp"

#include "app/page_events.hpp"

namespace app {

namespace {

// The theme the pages get: an empty one is the dark theme.
std::string shownTheme(const std::string& theme) {
    return theme.empty() ? "dark" : theme;
}

}  // namespace

App::App(Options options) : options(std::move(options)), Config(this->options.config) {
    state.gamePath = this->options.gamePath;
}

std::unique_ptr<App> NewApp(Options options) {
    return std::make_unique<App>(std::move(options));
}

void App::useWindow(const shell::Window& window) {
    ctx.store(&window, std::memory_order_release);
}

void App::setStatus(const std::string& text, int percent, const std::string& speed) {
    const shell::Window* w = window();
    // The shell's emit only queues the event for the page, so the caller never
    // waits for the page. It is queued under the lock, so events reach the page
    // in the order of the changes and the last one is always the current record.
    std::lock_guard lock(mu);
    state.status = {text, percent, speed};
    sendStatus(w, state.status);
}

std::function<void(const model::Status&)> App::statusReport() {
    return [this](const model::Status& status) {
        setStatus(status.text, status.progress, status.speed);
    };
}

model::Status App::statusRecord() const {
    std::lock_guard lock(mu);
    return state.status;
}

void App::updateUI() {
    reloadPage(window());
}

router::Page App::pageState() const {
    std::lock_guard lock(mu);
    router::Page page{shownTheme(state.settings.theme), {}};
    if (state.loggedIn) page.home = model::HomePage{state.news, state.status};
    return page;
}

std::string App::gamePath() const {
    std::lock_guard lock(mu);
    return state.gamePath;
}

std::vector<News> App::news() const {
    std::lock_guard lock(mu);
    return state.news;
}

// --- Small bound methods -------------------------------------------------------

void App::AppReady() {
    showWindow(window());
    tasks.run("[Update] Release check", [this] { CheckForUpdates(); });
}

std::string App::GetVersion() {
    return Config.CurrentVersion;
}

Json App::GetStatus() {
    return statusRecord();
}

void App::SetLanguage(int64_t number) {
    {
        std::lock_guard lock(mu);
        state.settings.language = number;
    }
    saveConfig();
    updateUI();
}

int64_t App::GetLanguage() {
    std::lock_guard lock(mu);
    return state.settings.language;
}

void App::SetTheme(const std::string& name) {
    {
        std::lock_guard lock(mu);
        state.settings.theme = name;
    }
    saveConfig();
}

std::string App::GetTheme() {
    std::lock_guard lock(mu);
    return shownTheme(state.settings.theme);
}

void App::OpenURL(const std::string& url) {
    openInBrowser(window(), url);
}

// The window is dragged through the page's drag region.
void App::DragWindow() {}

void App::MinimizeWindow() {
    minimiseWindow(window());
}

void App::CloseWindow() {
    hideWindow(window());
}

// --- Persisted settings ----------------------------------------------------------

settings::Settings App::settings() const {
    std::lock_guard lock(mu);
    return state.settings;
}

void App::loadConfig() {
    std::lock_guard saving(saveMu);
    settings::Settings loaded = settings::load(settings());
    std::lock_guard lock(mu);
    state.settings = std::move(loaded);
}

void App::saveConfig() {
    // The copy and its write are one step: a save that copied older values
    // can never write after one that copied newer ones.
    std::lock_guard saving(saveMu);
    settings::save(settings());
}

void App::rememberCredentials(std::string email, std::string password) {
    std::lock_guard lock(mu);
    state.settings.userEmail = std::move(email);
    state.settings.userPassword = std::move(password);
    // The stored password is replaced by whatever the credentials are now.
    state.settings.sealedPassword.reset();
}

}  // namespace app
