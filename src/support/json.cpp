#include "support/json.hpp"

#include <cmath>
#include <sstream>

#include "support/text.hpp"

namespace support {

std::optional<Json> parseJson(std::string_view text) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<Json> parseFirstJson(std::string_view text) {
    std::istringstream in{std::string(text)};
    Json value;
    try {
        in >> value;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    return value;
}

std::string dumpJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dumpJsonHtmlSafe(const Json& value) {
    std::string plain = dumpJson(value);
    std::string out;
    out.reserve(plain.size());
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

const Json* memberFor(const Json& object, std::string_view name, NameMatch match) {
    if (match == NameMatch::IgnoreCase) return findMemberIgnoreCase(object, name);
    if (!object.is_object()) return nullptr;
    auto it = object.find(std::string(name));
    return it == object.end() ? nullptr : &*it;
}

bool fitsInt64(const Json& value) {
    if (value.is_number_unsigned()) {
        return value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX);
    }
    return value.is_number_integer();
}

}  // namespace

std::optional<int64_t> truncatedInteger(const Json& value) {
    if (fitsInt64(value)) return value.get<int64_t>();
    if (!value.is_number_float()) return std::nullopt;
    double number = std::trunc(value.get<double>());
    if (!std::isfinite(number) || number < -0x1p63 || number >= 0x1p63) return std::nullopt;
    return static_cast<int64_t>(number);
}

bool readOptionalMember(const Json& object, std::string_view name, std::string& out,
                        NameMatch match) {
    const Json* member = memberFor(object, name, match);
    if (member == nullptr || member->is_null()) return true;
    if (!member->is_string()) return false;
    out = member->get<std::string>();
    return true;
}

bool readOptionalMember(const Json& object, std::string_view name, int64_t& out, NameMatch match) {
    const Json* member = memberFor(object, name, match);
    if (member == nullptr || member->is_null()) return true;
    if (!fitsInt64(*member)) return false;
    out = member->get<int64_t>();
    return true;
}

bool readOptionalMember(const Json& object, std::string_view name, bool& out, NameMatch match) {
    const Json* member = memberFor(object, name, match);
    if (member == nullptr || member->is_null()) return true;
    if (!member->is_boolean()) return false;
    out = member->get<bool>();
    return true;
}

}  // namespace support
