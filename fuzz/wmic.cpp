// Output of the Windows management tool: its encoding, the product UUID and
// the first drive's serial.
#include "check.hpp"
#include "platform/machine_ids/wmic_output.hpp"
#include "support/text.hpp"

namespace {

// What the decoder takes for UTF-16: a byte-order mark, or a zero high byte
// in every character of an even-length output.
bool utf16(const uint8_t* data, size_t size) {
    if (size < 2 || size % 2 != 0) return false;
    if (data[0] == 0xff && data[1] == 0xfe) return true;
    for (size_t i = 1; i < size; i += 2) {
        if (data[i] != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = platform::textFromToolOutput(fuzz::text(data, size));
    if (utf16(data, size)) fuzz::check(fuzz::validUtf8(text), "UTF-16 becomes valid UTF-8");
    for (const std::string& value :
         {platform::uuidFromWmicOutput(text), platform::serialFromWmicOutput(text)}) {
        fuzz::check(value.find('\n') == std::string::npos, "a value is one line");
        fuzz::check(support::trimSpace(value) == value, "a value is trimmed");
    }
    fuzz::check(platform::uuidFromWmicOutput(text) != "UUID", "the heading is no UUID");
    return 0;
}
