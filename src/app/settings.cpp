// Persisted settings: language, theme and remembered credentials in the
// current user's settings key, migrated once from the old JSON settings file.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/app.hpp"
#include "app/old_settings.hpp"
#include "platform/protect/protect.hpp"
#include "platform/registry/registry.hpp"
#include "support/log.hpp"

namespace registry = platform::registry;

namespace {

constexpr char kSettingsKey[] = "Software\\Halvora\\Launcher";
constexpr char kOldSettingsFile[] = "launcher_config.json";

struct Settings {
    int64_t language = 0;
    std::string email, password, theme;
};

// One consistent copy of the four fields.
Settings currentSettings(App& app) {
    std::lock_guard lock(app.mu);
    return {app.language.load(), app.userEmail, app.userPassword, app.theme};
}

// The stored form of the password: empty for no password, else the protected
// bytes. When protection fails the password is not remembered rather than
// kept in the clear (an older clear-text value is overwritten too).
std::string storedPassword(const std::string& password) {
    if (password.empty()) return "";
    return platform::protectData(password).valueOr("");
}

// Writes the four values in one update of the key. Returns whether they were written.
bool writeSettings(App& app) {
    auto key = registry::createKey(registry::Hive::CurrentUser, kSettingsKey);
    if (!key) {
        logf("Failed to create registry key: %s", key.error().c_str());
        return false;
    }
    Settings settings = currentSettings(app);
    bool written =
        registry::writeValues(
            *key, {{"Language", registry::dwordValue(static_cast<uint32_t>(settings.language))},
                   {"Email", registry::stringValue(settings.email)},
                   {"Password", registry::binaryValue(storedPassword(settings.password))},
                   {"Theme", registry::stringValue(settings.theme)}})
            .ok();
    registry::closeKey(*key);
    return written;
}

// The remembered password from a REG_BINARY or (older versions) REG_SZ value.
// `resave` is set when the clear-text form was found.
std::optional<std::string> readPassword(const registry::Key& key, bool& resave) {
    if (auto sealed = registry::readBinary(key, "Password")) {
        if (sealed->empty()) return std::string();
        // A blob that does not open counts as no remembered password.
        return platform::unprotectData(*sealed).valueOr("");
    }
    if (auto clear = registry::readString(key, "Password")) {
        resave = true;
        return *clear;
    }
    return std::nullopt;
}

// Moves the settings of the old JSON file into the key, then deletes the file.
void migrateOldSettings(App& app) {
    std::ifstream in(kOldSettingsFile, std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    auto old = app::decodeOldSettings(text.str());
    if (!old) return;

    if (old->language) app.language.store(*old->language);
    if (old->email) writeLocked(app, app.userEmail, *old->email);
    if (old->password) writeLocked(app, app.userPassword, *old->password);
    if (old->theme) writeLocked(app, app.theme, *old->theme);

    if (writeSettings(app)) {
        std::error_code ignored;
        std::filesystem::remove(kOldSettingsFile, ignored);
    }
}

}  // namespace

void App::loadConfig() {
    auto key = registry::openKey(registry::Hive::CurrentUser, kSettingsKey);
    if (!key) {
        migrateOldSettings(*this);
        return;
    }
    bool resave = false;
    if (auto number = registry::readInteger(*key, "Language")) {
        language.store(static_cast<int64_t>(*number));
    }
    if (auto email = registry::readString(*key, "Email")) writeLocked(*this, userEmail, *email);
    if (auto password = readPassword(*key, resave)) writeLocked(*this, userPassword, *password);
    if (auto name = registry::readString(*key, "Theme")) writeLocked(*this, theme, *name);
    registry::closeKey(*key);
    if (resave) saveConfig();
}

void App::saveConfig() {
    writeSettings(*this);
}
