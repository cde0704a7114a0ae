#pragma once
// The launcher's persisted settings: language, theme and the remembered
// credentials, in the current user's settings key "Software\Halvora\Launcher"
// (the registry on Windows, the settings store on Linux), migrated once from
// the old settings file "launcher_config.json" of the working directory. The
// password is stored only protected for the current user.
#include <cstdint>
#include <optional>
#include <string>

namespace app::settings {

struct Settings {
    int64_t language = 0;        // "Language"
    std::string userEmail;       // "Email"
    std::string userPassword;    // "Password", stored protected
    std::string theme = "dark";  // "Theme"
    // The stored "Password" bytes when they did not open at start (for
    // instance, a keyring that did not answer yet): `userPassword` reads as empty
    // for this run, and each save writes these bytes back unchanged, so the
    // remembered password is not lost. Dropped whenever the credentials change.
    std::optional<std::string> sealedPassword;
};

// The settings of the key over `defaults`: each value present with its type
// replaces its field. Without the key, the old settings file's members are
// applied instead and saved, and the file is deleted once the key is written.
// A clear-text password of an earlier version is saved again at once, in its
// protected form. Any failure leaves the fields it concerns as they were.
// Blocks for the store; call once at start, before anything saves.
Settings load(Settings defaults);

// Writes all four values. False when the key cannot be created ("Failed to
// create registry key: %s" logged) or a value cannot be written. Blocks for
// the store; concurrent calls must be serialised by the caller, so that the
// last write is the newest copy.
bool save(const Settings& settings);

}  // namespace app::settings
