#pragma once
// The old JSON settings file ("launcher_config.json" in the working folder),
// which the settings key replaced: what it holds. Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app::settings {

struct OldSettings {
    std::optional<int64_t> language;  // "language": a number, cut toward zero
    // "email", "password", "theme": texts; an empty one counts as absent.
    std::optional<std::string> email, password, theme;
};

// The settings of the file's text, names matched without regard to case;
// members of another type are absent. nullopt when the text is not a JSON object.
std::optional<OldSettings> decodeOldSettings(std::string_view text);

}  // namespace app::settings
