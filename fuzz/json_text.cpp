// The text clean-up every decoder of outside JSON applies: its output is valid
// UTF-8, cleaning twice changes nothing, and text that already parses keeps
// its value.
#include "check.hpp"
#include "support/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::text(data, size);
    std::string clean = support::sanitizeJsonText(text);
    fuzz::check(fuzz::validUtf8(clean), "cleaned text is valid UTF-8");
    fuzz::check(support::sanitizeJsonText(clean) == clean, "cleaning is idempotent");
    auto direct = support::Json::parse(text.begin(), text.end(), nullptr, false);
    if (!direct.is_discarded()) {
        auto parsed = support::parseJson(text);
        fuzz::check(parsed && *parsed == direct, "valid JSON keeps its value");
    }
    return 0;
}
