// The settings store on the Windows registry (Reg*W).
#include <windows.h>

#include <climits>

#include "platform/registry/registry.hpp"
#include "support/os/wide_windows.hpp"

namespace platform::registry {

namespace {

using support::os::narrow;
using support::os::widen;

// Only Hive::CurrentUser maps to HKEY_CURRENT_USER; every other Hive value selects
// HKEY_LOCAL_MACHINE.
HKEY rootOf(Hive hive) {
    return hive == Hive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// View::Bits64 adds KEY_WOW64_64KEY, so even a 32-bit process reaches the 64-bit view; any other
// View adds no flag and keeps the process's default view.
REGSAM viewFlag(View view) {
    return view == View::Bits64 ? KEY_WOW64_64KEY : 0;
}

// The registry's own texts for the two failures callers meet most.
std::string failureText(LONG code, const char* missing, const char* what) {
    // ERROR_FILE_NOT_FOUND gets the caller's fixed `missing` text, so an absent key or value reads
    // the same everywhere; any other code is described by errorText after the `what` prefix.
    if (code == ERROR_FILE_NOT_FOUND) return missing;
    return support::os::errorText(what, static_cast<DWORD>(code));
}

// A key path or value name as the API takes it; an error for texts that the
// registry cannot hold (a NUL inside).
Result<std::wstring> apiText(std::string_view text, const char* what) {
    // The API receives the text through c_str, where a NUL would end it early: "a\0b" would
    // silently address "a", so such a text is refused instead.
    if (text.find('\0') != std::string_view::npos) return fail(std::string(what) + " holds a NUL");
    return widen(text);
}

// Only on success is the handle wrapped; from then on Key::State owns it and closes it in its
// destructor, and the recorded `access` is what writeValues checks later.
Result<Key> keyOrFailure(LONG code, HKEY handle, Access access) {
    if (code != ERROR_SUCCESS) {
        return fail(failureText(code, "registry key not found", "cannot open registry key"));
    }
    return Key(std::make_unique<Key::State>(handle, access));
}

// The stored bytes of a value read by the API, in this store's encoding.
Result<Value> decode(DWORD type, std::string bytes) {
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            // The bytes are taken as UTF-16 units; integer division drops an odd trailing byte, so
            // 7 bytes give 3 units.
            std::wstring_view text(reinterpret_cast<const wchar_t*>(bytes.data()),
                                   bytes.size() / sizeof(wchar_t));
            // The terminator is stored with the text, except by careless writers.
            while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
            // The REG_* type is cast straight onto ValueType, and writeValues casts it back the
            // same way when storing.
            return Value{static_cast<ValueType>(type), narrow(text)};
        }
        case REG_BINARY:
        case REG_DWORD:
        case REG_QWORD:
            // The byte count is checked against the type through fitsType, so a value whose size
            // does not suit its type is reported instead of being returned.
            if (!fitsType(static_cast<ValueType>(type), bytes.size())) {
                return fail("registry value does not fit its type");
            }
            return Value{static_cast<ValueType>(type), std::move(bytes)};
        default:
            // Types outside these five, such as REG_MULTI_SZ, are refused rather than passed on.
            return fail("registry value has another type");
    }
}

// The bytes the API stores for `value`: texts as UTF-16 with their terminator.
std::string encode(const Value& value) {
    // Only String and ExpandString are converted; binary and number values go to the API as their
    // bytes unchanged.
    if (value.type != ValueType::String && value.type != ValueType::ExpandString) {
        return value.data;
    }
    std::wstring text = widen(value.data);
    // c_str ends in a NUL, so size() + 1 units include it: "ab" becomes 3 units, that is 6 bytes.
    return std::string(reinterpret_cast<const char*>(text.c_str()),
                       (text.size() + 1) * sizeof(wchar_t));
}

}  // namespace

// Owns one open HKEY; copying is deleted so exactly one destructor closes it, and because Key
// holds it in a unique_ptr, moving a Key moves that ownership.
struct Key::State {
    State(HKEY handle, Access access) : handle(handle), access(access) {}
    ~State() { RegCloseKey(handle); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    HKEY handle;
    Access access;
};

// A default Key has no state, and readValue and writeValues refuse it as closed.
Key::Key() = default;
Key::Key(std::unique_ptr<State> opened) : state(std::move(opened)) {}
Key::~Key() = default;
Key::Key(Key&& other) noexcept = default;
Key& Key::operator=(Key&& other) noexcept = default;

Result<Key> createKey(Hive hive, std::string_view path, View view, CreateRights rights) {
    // An empty path would open the hive itself.
    if (path.empty()) return fail("empty registry key path");
    auto wide = apiText(path, "registry key path");
    if (!wide) return fail(wide.error());
    HKEY handle = nullptr;
    // Full asks for KEY_ALL_ACCESS; otherwise only the rights to set values and create subkeys,
    // without the right to query.
    REGSAM asked =
        rights == CreateRights::Full ? KEY_ALL_ACCESS : KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
    // RegCreateKeyExW opens the key when it exists and otherwise creates it;
    // REG_OPTION_NON_VOLATILE keeps a new key across restarts.
    LONG code = RegCreateKeyExW(rootOf(hive), wide->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                asked | viewFlag(view), nullptr, &handle, nullptr);
    // The key is recorded as writable whichever `rights` were asked for.
    return keyOrFailure(code, handle, Access::Write);
}

Result<Key> openKey(Hive hive, std::string_view path, Access access, View view) {
    if (path.empty()) return fail("empty registry key path");
    auto wide = apiText(path, "registry key path");
    if (!wide) return fail(wide.error());
    // Write adds KEY_SET_VALUE to the query right; a key opened for reading can be read, and
    // writeValues refuses it.
    REGSAM rights = access == Access::Write ? KEY_QUERY_VALUE | KEY_SET_VALUE : KEY_QUERY_VALUE;
    HKEY handle = nullptr;
    LONG code = RegOpenKeyExW(rootOf(hive), wide->c_str(), 0, rights | viewFlag(view), &handle);
    return keyOrFailure(code, handle, access);
}

// Resetting destroys State, which closes the handle; the Key is then closed, and a second call
// finds nothing to reset.
void closeKey(Key& key) {
    key.state.reset();
}

Result<Value> readValue(const Key& key, std::string_view name) {
    if (!key.state) return fail("registry key is closed");
    auto wide = apiText(name, "registry value name");
    if (!wide) return fail(wide.error());
    // The value may grow between asking its size and reading it: ask again.
    std::string bytes(256, '\0');
    for (;;) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(bytes.size());
        LONG code = RegQueryValueExW(key.state->handle, wide->c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(bytes.data()), &size);
        // With ERROR_MORE_DATA, `size` holds the bytes needed; the buffer grows to that and the
        // query repeats, so a 600-byte value costs one extra call.
        if (code == ERROR_MORE_DATA) {
            bytes.resize(size);
            continue;
        }
        if (code != ERROR_SUCCESS) {
            return fail(
                failureText(code, "registry value not found", "cannot read registry value"));
        }
        // On success `size` is the number of bytes stored, so the buffer shrinks to it, for
        // example from 256 to 12.
        bytes.resize(size);
        return decode(type, std::move(bytes));
    }
}

// Every value is checked against its type before any is written, so a misfit leaves the key
// untouched; after that, each entry is attempted even when an earlier one failed, and the text of
// the first failure is returned.
Result<void> writeValues(const Key& key, const std::vector<NamedValue>& values) {
    if (!key.state) return fail("registry key is closed");
    if (key.state->access != Access::Write) return fail("registry key is open for reading only");
    for (const auto& entry : values) {
        if (!fitsType(entry.value.type, entry.value.data.size())) {
            return fail("registry value does not fit its type");
        }
    }
    Result<void> outcome;
    for (const auto& entry : values) {
        auto name = apiText(entry.name, "registry value name");
        std::string data = encode(entry.value);
        // This code stands for a name holding a NUL or for data whose size does not fit a DWORD:
        // no write is attempted for that entry, but it still counts as a failure.
        LONG code = ERROR_INVALID_PARAMETER;
        if (name && data.size() <= ULONG_MAX) {
            code = RegSetValueExW(
                key.state->handle, name->c_str(), 0, static_cast<DWORD>(entry.value.type),
                reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
        }
        // `outcome` starts as success; checking it here keeps the first failure's text and ignores
        // later failures.
        if (code != ERROR_SUCCESS && outcome) {
            outcome = fail(support::os::errorText("cannot write registry value " + entry.name,
                                                  static_cast<DWORD>(code)));
        }
    }
    return outcome;
}

}  // namespace platform::registry
