/*
 * Cleans outside JSON text before nlohmann::json parses it, then gives typed member access that
 * never throws. sanitizeJsonText walks the bytes while tracking whether it is inside a string,
 * replacing ill-formed UTF-8 and lone surrogate escapes. nestsWithinLimit then counts bracket
 * depth on the cleaned text, and only after both does either parser build a value. The member
 * readers share findMemberIgnoreCase and fitsInt64, so lookup and integer range follow the same
 * rules everywhere.
 */
#include "support/json.hpp"

#include <cmath>
#include <sstream>

#include "support/text.hpp"

namespace support {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence that starts at `at`, or the
// negated length of its maximal ill-formed subpart (at least one byte).
int sequenceAt(std::string_view text, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    int trailing = 0;
    // Only the second byte has a narrower range; later bytes are always 0x80 to 0xBF. E0 80 80
    // fails at its second byte (below 0xA0) and gives -1, and each 80 then fails on its own, so
    // three U+FFFD come out.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF never start a sequence.
        return -1;
    }
    for (int i = 1; i <= trailing; ++i) {
        // A sequence cut off by the end of the text counts as one ill-formed subpart: E2 82 at the
        // end returns -2, so both bytes become one U+FFFD.
        if (at + i >= text.size()) return -i;
        unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return -i;
    }
    return trailing + 1;
}

// The code unit of the "\uXXXX" escape at `at`, or -1 when there is none.
int escapedUnit(std::string_view text, size_t at) {
    // Six bytes are needed; the first test keeps size - at from wrapping when the caller passes at
    // + 6 past the end.
    if (at > text.size() || text.size() - at < 6 || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    int unit = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHighSurrogate(int unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(int unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string sanitizeJsonText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    size_t at = 0;
    while (at < text.size()) {
        char c = text[at];
        if (inString && c == '\\') {
            int unit = escapedUnit(text, at);
            if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(text, at + 6))) {
                out.append(text.substr(at, 12));
                at += 12;
            } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
                out += "\\ufffd";
                at += 6;
            } else {
                // Any other escape: its second character cannot end the string;
                // a byte beyond ASCII is left to the UTF-8 check.
                bool ascii =
                    at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0x80;
                // Copying the backslash together with its next character keeps an escaped quote
                // from toggling inString below.
                size_t length = ascii ? 2 : 1;
                out.append(text.substr(at, length));
                at += length;
            }
            continue;
        }
        int length = sequenceAt(text, at);
        if (length < 0) {
            out += kReplacement;
            at += static_cast<size_t>(-length);
            continue;
        }
        // Quotes reach here only outside escapes, so this flips exactly at the real string
        // boundaries.
        if (c == '"') inString = !inString;
        out.append(text.substr(at, static_cast<size_t>(length)));
        at += static_cast<size_t>(length);
    }
    return out;
}

namespace {

// Whether the arrays and objects of `text` nest at most kMaxJsonDepth deep,
// up to the end of its first value; brackets inside strings do not count.
// A NUL ends the count: the parser takes it for the end of its input.
bool nestsWithinLimit(std::string_view text) {
    size_t depth = 0;
    bool inString = false;
    for (size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        if (c == '\0') return true;
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character so that \" does not end the string.
                ++at;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return false;
        } else if ((c == ']' || c == '}') && depth > 0 && --depth == 0) {
            return true;
        }
    }
    return true;
}

}  // namespace

std::optional<Json> parseJson(std::string_view text) {
    std::string clean = sanitizeJsonText(text);
    if (!nestsWithinLimit(clean)) return std::nullopt;
    // With exceptions off, a parse error comes back as a discarded value instead of throwing.
    Json value = Json::parse(clean.begin(), clean.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<Json> parseFirstJson(std::string_view text) {
    std::string clean = sanitizeJsonText(text);
    if (!nestsWithinLimit(clean)) return std::nullopt;
    // Extraction reads one value and stops, leaving the rest of the stream unread; malformed input
    // throws Json::exception.
    std::istringstream in{std::move(clean)};
    Json value;
    try {
        in >> value;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    return value;
}

std::string dumpJson(const Json& value) {
    // An indent of -1 gives compact output; the replace handler writes U+FFFD instead of throwing
    // on invalid UTF-8.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dumpJsonHtmlSafe(const Json& value) {
    std::string plain = dumpJson(value);
    std::string out;
    out.reserve(plain.size());
    // Compact output has these three characters only inside strings, so the escaped text stays
    // valid JSON with the same value.
    for (char c : plain) {
        switch (c) {
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            default:
                out += c;
        }
    }
    return out;
}

const Json* findMemberIgnoreCase(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    // The exact lookup comes first so it wins over a key that differs only in case; otherwise the
    // first match in the object's ascending key order is taken.
    auto exact = object.find(std::string(name));
    if (exact != object.end()) return &*exact;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (equalsIgnoreCase(it.key(), name)) return &it.value();
    }
    return nullptr;
}

std::optional<std::string> stringMember(const Json& object, std::string_view name) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(std::string(name));
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get_ref<const std::string&>();
}

std::optional<int64_t> integerMember(const Json& object, std::string_view name) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(std::string(name));
    if (it == object.end()) return std::nullopt;
    // A number written with a fraction or exponent, such as 3.0, is not an integer here and gives
    // nullopt.
    if (it->is_number_integer()) return it->get<int64_t>();
    return std::nullopt;
}

std::optional<bool> boolMember(const Json& object, std::string_view name) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(std::string(name));
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

namespace {

bool fitsInt64(const Json& value) {
    if (value.is_number_unsigned()) {
        // An unsigned integer above INT64_MAX is refused instead of being read as int64_t.
        return value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX);
    }
    return value.is_number_integer();
}

}  // namespace

std::optional<int64_t> truncatedInteger(const Json& value) {
    if (fitsInt64(value)) return value.get<int64_t>();
    if (!value.is_number_float()) return std::nullopt;
    // Truncates toward zero: -2.7 becomes -2.
    double number = std::trunc(value.get<double>());
    // 2^63 itself is outside int64_t and is refused, while -2^63 is exactly its minimum and
    // passes; NaN and infinities are refused.
    if (!std::isfinite(number) || number < -0x1p63 || number >= 0x1p63) return std::nullopt;
    return static_cast<int64_t>(number);
}

bool readOptionalMember(const Json& object, std::string_view name, std::string& out) {
    const Json* member = findMemberIgnoreCase(object, name);
    // An absent or null member leaves `out` untouched and still counts as read.
    if (member == nullptr || member->is_null()) return true;
    if (!member->is_string()) return false;
    out = member->get<std::string>();
    return true;
}

bool readOptionalMember(const Json& object, std::string_view name, int64_t& out) {
    const Json* member = findMemberIgnoreCase(object, name);
    if (member == nullptr || member->is_null()) return true;
    if (!fitsInt64(*member)) return false;
    out = member->get<int64_t>();
    return true;
}

bool readOptionalMember(const Json& object, std::string_view name, bool& out) {
    const Json* member = findMemberIgnoreCase(object, name);
    if (member == nullptr || member->is_null()) return true;
    if (!member->is_boolean()) return false;
    out = member->get<bool>();
    return true;
}

}  // namespace support
