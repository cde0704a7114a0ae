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

// The parsed value, or nullopt when the text is not one JSON value.
std::optional<Json> parseJson(std::string_view text);

// The first JSON value of `text`, ignoring whatever follows it (as a stream
// decoder reads one value); nullopt when the text does not start with one.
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

// Readers of optional members of outside JSON: an absent or null member leaves
// `out` as it is and counts as read; a member of another type gives false, and
// so does an integer beyond int64_t. IgnoreCase matches the name as
// findMemberIgnoreCase does.
enum class NameMatch { Exact, IgnoreCase };
bool readOptionalMember(const Json& object, std::string_view name, std::string& out,
                        NameMatch match = NameMatch::Exact);
bool readOptionalMember(const Json& object, std::string_view name, int64_t& out,
                        NameMatch match = NameMatch::Exact);
bool readOptionalMember(const Json& object, std::string_view name, bool& out,
                        NameMatch match = NameMatch::Exact);

}  // namespace support
