#include "app/settings/settings.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/protect/protect.hpp"
#include "platform/registry/registry.hpp"
#include "support/json.hpp"
#include "support/log.hpp"

namespace app::settings {

namespace {

namespace registry = platform::registry;

constexpr char kSettingsKey[] = "Software\\Halvora\\Launcher";
constexpr char kOldSettingsFile[] = "launcher_config.json";

// The stored form of the password: the bytes kept from the start when it did
// not open, empty for no password, else the protected bytes. When protection
// fails the password is not remembered rather than kept in the clear (an
// older clear-text value is overwritten too).
std::string storedPassword(const Settings& settings) {
    if (settings.sealedPassword) return *settings.sealedPassword;
    if (settings.userPassword.empty()) return "";
    return platform::protectData(settings.userPassword).valueOr("");
}

// Reads "Password", a REG_BINARY value or (older versions) REG_SZ, into
// `settings`. Returns true when the clear-text form was found.
bool readPassword(const registry::Key& key, Settings& settings) {
    if (auto sealed = registry::readBinary(key, "Password")) {
        settings.sealedPassword.reset();
        settings.userPassword.clear();
        if (sealed->empty()) return false;
        // A blob that does not open counts as no remembered password, and is kept.
        if (auto opened = platform::unprotectData(*sealed)) {
            settings.userPassword = *opened;
        } else {
            settings.sealedPassword = *sealed;
        }
        return false;
    }
    auto clear = registry::readString(key, "Password");
    if (!clear) return false;
    settings.sealedPassword.reset();
    settings.userPassword = *clear;
    return true;
}

// Moves the settings of the old JSON file into the key, then deletes the file.
Settings migrateOldSettings(Settings settings) {
    std::ifstream in(kOldSettingsFile, std::ios::binary);
    if (!in) return settings;
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    auto parsed = support::parseJson(text.str());
    if (!parsed || !parsed->is_object()) return settings;

    if (const support::Json* number = support::findMemberIgnoreCase(*parsed, "language")) {
        if (auto value = support::truncatedInteger(*number)) settings.language = *value;
    }
    auto apply = [&](const char* name, std::string& field) {
        const support::Json* member = support::findMemberIgnoreCase(*parsed, name);
        if (member != nullptr && member->is_string() && !member->get<std::string>().empty()) {
            field = member->get<std::string>();
        }
    };
    apply("email", settings.userEmail);
    apply("password", settings.userPassword);
    apply("theme", settings.theme);

    if (save(settings)) {
        std::error_code ignored;
        std::filesystem::remove(kOldSettingsFile, ignored);
    }
    return settings;
}

}  // namespace

Settings load(Settings settings) {
    auto key = registry::openKey(registry::Hive::CurrentUser, kSettingsKey);
    if (!key) return migrateOldSettings(std::move(settings));
    if (auto number = registry::readInteger(*key, "Language")) {
        settings.language = static_cast<int64_t>(*number);
    }
    if (auto email = registry::readString(*key, "Email")) settings.userEmail = *email;
    bool resave = readPassword(*key, settings);
    if (auto theme = registry::readString(*key, "Theme")) settings.theme = *theme;
    registry::closeKey(*key);
    if (resave) save(settings);
    return settings;
}

bool save(const Settings& settings) {
    auto key = registry::createKey(registry::Hive::CurrentUser, kSettingsKey);
    if (!key) {
        logf("Failed to create registry key: %s", key.error().c_str());
        return false;
    }
    bool written =
        registry::writeValues(
            *key, {{"Language", registry::dwordValue(static_cast<uint32_t>(settings.language))},
                   {"Email", registry::stringValue(settings.userEmail)},
                   {"Password", registry::binaryValue(storedPassword(settings))},
                   {"Theme", registry::stringValue(settings.theme)}})
            .ok();
    registry::closeKey(*key);
    return written;
}

}  // namespace app::settings
