/*
 * Turns raw tool output into UTF-8, decoding little-endian UTF-16 when it is detected, then takes
 * values from the second line and trims them.
 */
#include "platform/machine_ids/wmic_output.hpp"

#include <vector>

#include "support/text.hpp"

namespace platform {

namespace {

// The second line (after the first line feed); "" when the output has fewer
// than two lines.
std::string_view secondLine(std::string_view output) {
    // For "UUID\r\nABC\r\n" this yields "ABC\r"; the trailing CR is left for the trim.
    auto first = output.find('\n');
    if (first == std::string_view::npos) return "";
    std::string_view rest = output.substr(first + 1);
    return rest.substr(0, rest.find('\n'));
}

bool looksLikeUtf16(std::string_view bytes) {
    // Odd lengths cannot be UTF-16; two ASCII bytes such as "AB" fail the zero-byte test, while
    // "A\0B\0" passes.
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return false;
    if (bytes[0] == '\xff' && bytes[1] == '\xfe') return true;
    for (size_t i = 1; i < bytes.size(); i += 2) {
        if (bytes[i] != '\0') return false;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // For U+00E9: 0xC0|(0xE9>>6) gives 0xC3 and 0x80|(0xE9&0x3F) gives 0xA9.
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

}  // namespace

std::string textFromToolOutput(std::string_view bytes) {
    if (!looksLikeUtf16(bytes)) return std::string(bytes);
    std::vector<char16_t> units;
    // Low byte first; a trailing odd byte is skipped, though detection already requires an even
    // length.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    // The mark FF FE decodes to 0xFEFF and is dropped before conversion.
    if (!units.empty() && units.front() == 0xfeff) units.erase(units.begin());
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t code = units[i];
        bool high = code >= 0xd800 && code < 0xdc00;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xdc00 && units[i + 1] < 0xe000) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; ++i consumes the low half.
            code = 0x10000 + ((code - 0xd800) << 10) + (units[++i] - 0xdc00);
        } else if (code >= 0xd800 && code < 0xe000) {
            code = 0xfffd;  // an unpaired surrogate
        }
        appendUtf8(out, code);
    }
    return out;
}

std::string uuidFromWmicOutput(std::string_view output) {
    return uuidFromValue(secondLine(output));
}

std::string serialFromWmicOutput(std::string_view output) {
    return serialFromValue(secondLine(output));
}

std::string uuidFromValue(std::string_view value) {
    std::string text = serialFromValue(value);
    // Trimmed first, so a heading line "UUID  " also becomes empty.
    return text == "UUID" ? "" : text;
}

std::string serialFromValue(std::string_view value) {
    return std::string(support::trimSpace(value));
}

}  // namespace platform
