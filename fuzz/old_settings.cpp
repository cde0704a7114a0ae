// The old JSON settings file.
#include "app/settings/old_settings.hpp"
#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto settings = app::settings::decodeOldSettings(fuzz::text(data, size));
    if (!settings) return 0;
    // Email, password and theme are each optional. An absent one is skipped; a present one must be
    // non-empty and valid UTF-8, so an empty text in the file has to decode as absent.
    for (const auto& text : {settings->email, settings->password, settings->theme}) {
        if (!text) continue;
        fuzz::check(!text->empty(), "an empty text counts as absent");
        fuzz::check(fuzz::validUtf8(*text), "texts are valid UTF-8");
    }
    return 0;
}
