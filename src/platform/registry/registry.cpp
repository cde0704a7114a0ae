// The parts of the settings store that do not depend on where values live:
// value encodings, typed reads and single-value writes.
#include "platform/registry/registry.hpp"

#include <initializer_list>

namespace platform::registry {

namespace {

// Reads the raw value and returns it only when its type is one of `accepted`; missing keys or
// values keep readValue's error.
Result<Value> readChecked(const Key& key, std::string_view name,
                          std::initializer_list<ValueType> accepted) {
    auto value = readValue(key, name);
    if (!value) return value;
    for (ValueType type : accepted) {
        if (value->type == type) return value;
    }
    return fail("registry value has another type");
}

// The four little-endian bytes of `number`.
std::string littleEndian(uint32_t number) {
    std::string out;
    // Emits the low byte first: 0x01020304 becomes the bytes 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((number >> shift) & 0xff);
    return out;
}

}  // namespace

// Type numbers outside the enum, such as ones cast from a key file, match no case and fall through
// to false.
bool fitsType(ValueType type, size_t size) {
    switch (type) {
        case ValueType::String:
        case ValueType::ExpandString:
        case ValueType::Binary:
            return true;
        case ValueType::Dword:
            return size == 4;
        case ValueType::Qword:
            return size == 8;
    }
    return false;
}

// DWORD data is always the 4-byte little-endian form, matching what fitsType requires.
Value dwordValue(uint32_t number) {
    return {ValueType::Dword, littleEndian(number)};
}

Value stringValue(std::string_view text) {
    return {ValueType::String, std::string(text)};
}

Value binaryValue(std::string_view bytes) {
    return {ValueType::Binary, std::string(bytes)};
}

Result<uint64_t> readInteger(const Key& key, std::string_view name) {
    auto value = readChecked(key, name, {ValueType::Dword, ValueType::Qword});
    if (!value) return fail(value.error());
    uint64_t number = 0;
    // Walks the data from its last byte to its first, so the first byte ends up lowest: 2A 00 00
    // 00 gives 42, and 8 QWORD bytes fill all 64 bits.
    for (size_t i = value->data.size(); i-- > 0;) {
        number = (number << 8) | static_cast<unsigned char>(value->data[i]);
    }
    return number;
}

Result<std::string> readString(const Key& key, std::string_view name) {
    auto value = readChecked(key, name, {ValueType::String, ValueType::ExpandString});
    if (!value) return fail(value.error());
    // Moves the text out of the local Value instead of copying it.
    return std::move(value->data);
}

Result<std::string> readBinary(const Key& key, std::string_view name) {
    auto value = readChecked(key, name, {ValueType::Binary});
    if (!value) return fail(value.error());
    return std::move(value->data);
}

// Each single-value write is writeValues with a one-element list, so it has the same checks and
// failure cases.
Result<void> writeDword(const Key& key, std::string_view name, uint32_t number) {
    return writeValues(key, {{std::string(name), dwordValue(number)}});
}

Result<void> writeString(const Key& key, std::string_view name, std::string_view text) {
    return writeValues(key, {{std::string(name), stringValue(text)}});
}

Result<void> writeBinary(const Key& key, std::string_view name, std::string_view bytes) {
    return writeValues(key, {{std::string(name), binaryValue(bytes)}});
}

}  // namespace platform::registry
