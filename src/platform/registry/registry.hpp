#pragma once
// A typed key/value settings store with the registry's model: two hives, keys
// named by backslash paths, and values of a few types whose names are compared
// without regard to ASCII case. Every function may be called from any thread
// and by several processes at once.
//
// Windows: the registry itself (Reg*W); texts are UTF-8 here and UTF-16 there.
//
// On disk (Linux):
//   - HKCU lives in $XDG_CONFIG_HOME/halvora-launcher/registry/HKCU
//     (else ~/.config/...), HKLM in $XDG_DATA_HOME/halvora-launcher/registry/HKLM
//     (else ~/.local/share/...). Both folders are created 0700 on first write.
//   - One file per key. The key path is lower-cased (key paths ignore case) and
//     every byte outside [a-z0-9_-] is written as %XX, then ".key" is appended:
//     "Software\Halvora\Launcher" -> "software%5chalvora%5clauncher.key". A path
//     can therefore never leave the hive folder. Each key file has a lock file
//     beside it ("<file>.lock").
//   - A key file is the 8 bytes "HLVKEY1\n" followed by one record per value,
//     each: name length (u32), name (UTF-8), type (u32, the registry's numbers:
//     1 REG_SZ, 2 REG_EXPAND_SZ, 3 REG_BINARY, 4 REG_DWORD, 11 REG_QWORD), data
//     length (u32), data. Integers are little-endian. DWORD data is 4 bytes,
//     QWORD data 8 bytes, string data the UTF-8 text without terminator, binary
//     data the bytes as given. No two names are equal without regard to case.
//     A file that does not follow this exactly is corrupt: opening or reading
//     the key fails.
//   - Readers read the file without a lock: it is only ever replaced whole.
//     Writers take an exclusive flock on the lock file, read the current values,
//     change them, write a temporary file in the same folder, fsync it, rename
//     it over the key file and fsync the folder. So concurrent writers in any
//     number of threads or processes never lose or tear a value.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace platform::registry {

enum class Hive { CurrentUser, LocalMachine };

enum class ValueType : uint32_t {
    String = 1,        // REG_SZ
    ExpandString = 2,  // REG_EXPAND_SZ (stored and read back unexpanded)
    Binary = 3,        // REG_BINARY
    Dword = 4,         // REG_DWORD
    Qword = 11,        // REG_QWORD
};

struct Value {
    ValueType type = ValueType::Binary;
    std::string data;  // as stored on disk (see above)
};

// Values of each type, encoded as stored.
Value dwordValue(uint32_t number);
Value stringValue(std::string_view text);
Value binaryValue(std::string_view bytes);

// Whether data of `size` bytes fits `type` (4 for DWORD, 8 for QWORD, any
// size for texts and bytes); false for a type not listed above.
bool fitsType(ValueType type, size_t size);

struct NamedValue {
    std::string name;
    Value value;
};

// Read: values can be read (Windows: KEY_QUERY_VALUE). Write: values can be
// read and written (KEY_QUERY_VALUE | KEY_SET_VALUE).
enum class Access { Read, Write };

// The registry view a key is opened in. Windows: Bits64 asks for the 64-bit
// view (KEY_WOW64_64KEY), Default for none. Linux has a single view.
enum class View { Default, Bits64 };

// An open key: the OS's resource behind a pointer, released by closeKey or
// when the key is destroyed. A closed (or default-made) key fails every call.
struct Key {
    struct State;  // defined per OS
    std::unique_ptr<State> state;

    Key();
    explicit Key(std::unique_ptr<State> opened);
    ~Key();
    Key(Key&& other) noexcept;
    Key& operator=(Key&& other) noexcept;
};

// The rights a created key is asked with (Windows): Full is KEY_ALL_ACCESS;
// SetValues only sets values and creates subkeys (KEY_SET_VALUE |
// KEY_CREATE_SUB_KEY, 0x0006), which a key's access list may grant where it
// refuses full access. Linux has one kind of key.
enum class CreateRights { Full, SetValues };

// Creates the key, or opens it if it exists, with `rights`. Fails when the
// path is empty or too long, the folder cannot be created or the existing key
// file is corrupt (Windows: the system's refusal).
Result<Key> createKey(Hive hive, std::string_view path, View view = View::Default,
                      CreateRights rights = CreateRights::Full);
// Opens an existing key. Fails when it does not exist or its file is corrupt.
Result<Key> openKey(Hive hive, std::string_view path, Access access = Access::Read,
                    View view = View::Default);
void closeKey(Key& key);

// The value as stored; fails when the key or the value is missing or the key
// file is corrupt.
Result<Value> readValue(const Key& key, std::string_view name);
// Typed reads: each also fails when the value has another type.
Result<uint64_t> readInteger(const Key& key, std::string_view name);    // DWORD or QWORD
Result<std::string> readString(const Key& key, std::string_view name);  // SZ or EXPAND_SZ
Result<std::string> readBinary(const Key& key, std::string_view name);  // BINARY

// Sets all the values in one atomic replacement of the key file: a reader sees
// all of them or none. Fails when the key was opened for reading only, no
// longer exists, is corrupt, or the file cannot be written. Windows writes the
// values one after the other, each even when an earlier one failed, and
// returns the first failure.
Result<void> writeValues(const Key& key, const std::vector<NamedValue>& values);
Result<void> writeDword(const Key& key, std::string_view name, uint32_t number);
Result<void> writeString(const Key& key, std::string_view name, std::string_view text);
Result<void> writeBinary(const Key& key, std::string_view name, std::string_view bytes);

}  // namespace platform::registry
