/*
 * Decodes the old settings text into OldSettings. "language" is taken through truncatedInteger
 * when present; "email", "password" and "theme" are taken only as non-empty strings.
 */
#include "app/settings/old_settings.hpp"

#include "support/json.hpp"

namespace app::settings {

std::optional<OldSettings> decodeOldSettings(std::string_view text) {
    auto parsed = support::parseJson(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    OldSettings out;
    if (const support::Json* number = support::findMemberIgnoreCase(*parsed, "language")) {
        out.language = support::truncatedInteger(*number);
    }
    auto nonEmpty = [&](const char* name) -> std::optional<std::string> {
        const support::Json* member = support::findMemberIgnoreCase(*parsed, name);
        // A non-string or empty member gives nullopt, so migration keeps the current value for it.
        if (member == nullptr || !member->is_string() || member->get<std::string>().empty()) {
            return std::nullopt;
        }
        return member->get<std::string>();
    };
    out.email = nonEmpty("email");
    out.password = nonEmpty("password");
    out.theme = nonEmpty("theme");
    return out;
}

}  // namespace app::settings
