#pragma once
// JSON helpers over nlohmann::json that never throw: parsing reports failure as
// an empty optional, dumping replaces invalid UTF-8, member access checks types.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace support {

using Json = nlohmann::json;

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD (one per
// maximal ill-formed subpart), and, inside JSON strings, every \u escape of a
// lone surrogate replaced by \ufffd. Outside JSON then parses whenever it is
// well-formed apart from its encoding, so one bad byte cannot discard a
// whole body. Both parsers below apply it.
std::string sanitizeJsonText(std::string_view text);

// Arrays and objects nested deeper than this are refused by both parsers
// below before any value is built: a parsed value costs many times the size
// of its text, and deep nesting is how outside input would make the most of
// that. No answer, request or file of the launcher comes near it.
inline constexpr size_t kMaxJsonDepth = 64;

// The parsed value, or nullopt when the text is not one JSON value or nests
// deeper than kMaxJsonDepth. Invalid UTF-8 is replaced first (sanitizeJsonText).
std::optional<Json> parseJson(std::string_view text);

// The first JSON value of `text`, ignoring whatever follows it (as a stream
// decoder reads one value); nullopt when the text does not start with one or
// nests deeper than kMaxJsonDepth. Invalid UTF-8 is replaced first
// (sanitizeJsonText).
std::optional<Json> parseFirstJson(std::string_view text);

// Compact text; invalid UTF-8 in strings is replaced with U+FFFD. Object keys
// come out in ascending order (nlohmann's default object is sorted).
std::string dumpJson(const Json& value);

// Like dumpJson, with '<', '>' and '&' written as \u003c, \u003e and \u0026 so
// the text is safe to embed in HTML and to hand to peers that expect it.
std::string dumpJsonHtmlSafe(const Json& value);

// Member of an object matched without regard to ASCII case (exact match wins);
// nullptr when absent or when `object` is not an object.
const Json* findMemberIgnoreCase(const Json& object, std::string_view name);

// Typed reads of an object member; nullopt when absent or of another type.
std::optional<std::string> stringMember(const Json& object, std::string_view name);
std::optional<int64_t> integerMember(const Json& object, std::string_view name);
std::optional<bool> boolMember(const Json& object, std::string_view name);

// The whole number a JSON number stands for, cut toward zero; nullopt for
// other types and for numbers outside the signed 64-bit range.
std::optional<int64_t> truncatedInteger(const Json& value);

// Readers of optional members of outside JSON, the one rule every decoder of
// the web API, GitHub, the pipe and old settings files follows: the name is
// matched as findMemberIgnoreCase does; an absent or null member leaves `out`
// as it is and counts as read; a member of another type gives false, and so
// does an integer beyond int64_t.
bool readOptionalMember(const Json& object, std::string_view name, std::string& out);
bool readOptionalMember(const Json& object, std::string_view name, int64_t& out);
bool readOptionalMember(const Json& object, std::string_view name, bool& out);

}  // namespace support
