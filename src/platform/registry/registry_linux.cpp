/*
 * Keeps each registry key as one file in a per-hive folder, named by its escaped, lower-cased
 * path. Readers open and decode the whole file on every call without a lock. Writers take an flock
 * on a sibling lock file, reload the current values, merge theirs in, and replace the file through
 * a synced temporary file and a rename. A Key holds only the file path and access mode, so every
 * call reopens the file. A key file that exists but cannot be used is moved aside under the lock
 * and the key starts empty, so later saves still work.
 */
#include "platform/registry/registry.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/files/move_aside.hpp"
#include "platform/paths/paths.hpp"
#include "platform/registry/registry_file_linux.hpp"
#include "support/os/posix_linux.hpp"
#include "support/text.hpp"

namespace platform::registry {

namespace {

// The explicit length makes the view cover exactly the eight magic bytes, newline included.
constexpr std::string_view kMagic{"HLVKEY1\n", 8};
// 16 MiB cap on a key file, checked both when reading and before writing.
constexpr size_t kMaxFileSize = 16u << 20;
// Longest value name accepted, checked on write and again on decode.
constexpr size_t kMaxNameLength = 16383;
// Leaves room for ".lock" and ".tmp.XXXXXX" within the 255-byte name limit.
constexpr size_t kMaxFileNameLength = 240;

// Both hives live under this user's own folders.
std::string hiveDir(Hive hive) {
    return hive == Hive::CurrentUser ? platform::userConfigDir() + "/registry/HKCU"
                                     : platform::userDataDir() + "/registry/HKLM";
}

// The key's file name: lower-cased path with every byte outside [a-z0-9_-] as %XX.
Result<std::string> keyFileName(std::string_view path) {
    // An empty path is rejected rather than mapped to the bare ".key".
    if (path.empty()) return fail("empty registry key path");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name;
    // Lower-casing first lets paths that differ only in ASCII case share a file; "My Key" becomes
    // "my%20key.key", and '.' and '/' are escaped too.
    for (char c : support::toLowerAscii(path)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            name += c;
        } else {
            auto byte = static_cast<unsigned char>(c);
            name += '%';
            name += kDigits[byte >> 4];
            name += kDigits[byte & 0x0f];
        }
    }
    name += ".key";
    // Checked after escaping, where each escaped byte takes three: 78 backslashes give 238 bytes
    // and pass, 79 give 241 and fail.
    if (name.size() > kMaxFileNameLength) return fail("registry key path too long");
    return name;
}

Result<std::string> keyFile(Hive hive, std::string_view path) {
    auto name = keyFileName(path);
    if (!name) return name;
    return hiveDir(hive) + "/" + *name;
}

void appendU32(std::string& out, uint32_t number) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((number >> shift) & 0xff);
}

// Reads a u32 at `offset` and advances it; false when the bytes run out.
bool takeU32(std::string_view bytes, size_t& offset, uint32_t& number) {
    // Compares the remaining count instead of adding to offset; offset never passes the size
    // because it advances only after a check.
    if (bytes.size() - offset < 4) return false;
    number = 0;
    // Builds the number from the highest byte down, so 01 00 00 00 reads as 1.
    for (int i = 3; i >= 0; --i) {
        number = (number << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    offset += 4;
    return true;
}

bool takeBytes(std::string_view bytes, size_t& offset, uint32_t length, std::string& out) {
    // `length` comes from the file and may be up to 4 GiB, so it is checked against the bytes left
    // before slicing.
    if (bytes.size() - offset < length) return false;
    out.assign(bytes.substr(offset, length));
    offset += length;
    return true;
}

// Linear search without regard to ASCII case; used for reads, for duplicate detection in decode
// and for merging in writeValues.
std::vector<NamedValue>::iterator findValue(std::vector<NamedValue>& values,
                                            std::string_view name) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (support::equalsIgnoreCase(it->name, name)) return it;
    }
    return values.end();
}

}  // namespace

// Writes lengths as u32 without checking them; writeValues bounds names and total size before
// calling it.
std::string encodeKeyFile(const std::vector<NamedValue>& values) {
    std::string out(kMagic);
    for (const auto& [name, value] : values) {
        appendU32(out, static_cast<uint32_t>(name.size()));
        out += name;
        appendU32(out, static_cast<uint32_t>(value.type));
        appendU32(out, static_cast<uint32_t>(value.data.size()));
        out += value.data;
    }
    return out;
}

Result<std::vector<NamedValue>> decodeKeyFile(std::string_view bytes) {
    const Error corrupt = fail("registry key file is corrupt");
    // substr on a file shorter than 8 bytes returns a shorter view, so the comparison fails
    // instead of reading past the end.
    if (bytes.substr(0, kMagic.size()) != kMagic) return corrupt;
    std::vector<NamedValue> values;
    size_t offset = kMagic.size();
    // Records must consume the bytes exactly; a truncated last record fails in one of the takes,
    // and the bare magic decodes to no values.
    while (offset < bytes.size()) {
        NamedValue entry;
        uint32_t nameLength = 0, type = 0, dataLength = 0;
        // The name length is checked before its bytes are taken; an unknown type fails fitsType,
        // and a name equal to an earlier one without regard to case makes the whole file corrupt.
        if (!takeU32(bytes, offset, nameLength) || nameLength > kMaxNameLength ||
            !takeBytes(bytes, offset, nameLength, entry.name) || !takeU32(bytes, offset, type) ||
            !takeU32(bytes, offset, dataLength) ||
            !takeBytes(bytes, offset, dataLength, entry.value.data) ||
            !fitsType(static_cast<ValueType>(type), entry.value.data.size()) ||
            findValue(values, entry.name) != values.end()) {
            return corrupt;
        }
        entry.value.type = static_cast<ValueType>(type);
        values.push_back(std::move(entry));
    }
    return values;
}

namespace {

using support::os::errorText;
using support::os::OwnedFd;

// Whether a failure to open an existing key file says nothing about the file
// itself (the process is short of descriptors or memory).
bool transientOpenError(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == EINTR;
}

// The values of the key file; fails when it is missing, unreadable or corrupt.
// `damaged` is set when the file exists but cannot be used as a key file.
Result<std::vector<NamedValue>> loadValues(const std::string& file, bool& damaged) {
    damaged = false;
    OwnedFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        // A missing file and shortages of descriptors or memory do not mark damage; other open
        // failures do, such as ELOOP when the path is a symlink under O_NOFOLLOW.
        damaged = errno != ENOENT && !transientOpenError(errno);
        return fail(errno == ENOENT ? "registry key not found" : errorText("cannot open key"));
    }
    struct stat info {};
    std::string bytes;
    // One byte past the limit tells a file that has grown since it was measured.
    bool readAll = fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
                   static_cast<size_t>(info.st_size) <= kMaxFileSize &&
                   support::os::readAll(fd.get(), kMaxFileSize + 1, bytes) &&
                   bytes.size() <= kMaxFileSize;
    // The descriptor is closed before decoding.
    fd.reset();
    auto values =
        readAll ? decodeKeyFile(bytes) : fail("registry key file is corrupt or unreadable");
    // Reaching here, the file opened, so any read or decode failure means the file itself is
    // unusable.
    damaged = !values.ok();
    return values;
}

// For readers, which never repair a file.
Result<std::vector<NamedValue>> loadValues(const std::string& file) {
    bool damaged = false;
    return loadValues(file, damaged);
}

// For a writer holding the key's lock: the values of the key file. A file
// that exists but cannot be read is moved aside (kept for inspection) and the
// key starts empty, so later saves work; other keys are not touched.
Result<std::vector<NamedValue>> loadForWriting(const std::string& file, bool& movedAside) {
    bool damaged = false;
    auto values = loadValues(file, damaged);
    if (values || !damaged) return values;
    // The damaged file is kept beside the key; `movedAside` tells createKey it must write an empty
    // file in its place.
    if (auto aside = moveAside(file, values.error()); !aside) return fail(aside.error());
    movedAside = true;
    return std::vector<NamedValue>{};
}

// Replaces the key file with `bytes` atomically and durably.
Result<void> storeFile(const std::string& file, std::string_view bytes) {
    // The temporary file sits in the same folder, so the rename stays on one filesystem; mkostemp
    // creates it with mode 0600.
    std::string temp = file + ".tmp.XXXXXX";
    OwnedFd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return fail(errorText("cannot create key file"));
    Result<void> written;
    if (!support::os::writeAll(fd.get(), bytes)) {
        written = fail(errorText("cannot write key"));
    } else if (fsync(fd.get()) != 0) {
        written = fail(errorText("cannot sync key file"));
    }
    fd.reset();
    // The rename happens only after the write and the fsync succeeded; on any failure the
    // temporary file is removed and the old key file stays as it was.
    if (written && rename(temp.c_str(), file.c_str()) != 0) {
        written = fail(errorText("cannot replace key file"));
    }
    if (!written) {
        unlink(temp.c_str());
        return written;
    }
    // Syncing the folder makes the rename itself durable; a failure here is not reported.
    std::string dir = std::filesystem::path(file).parent_path().string();
    OwnedFd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.valid()) fsync(dirFd.get());
    return {};
}

// Holds an exclusive flock on the key's lock file for its lifetime.
class KeyLock {
public:
    // The lock file is created 0600 beside the key file and is not removed afterwards; flock is
    // retried when interrupted by a signal.
    explicit KeyLock(const std::string& file)
        : fd_(open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (!fd_.valid()) {
            error_ = errorText("cannot open key lock");
        } else if (support::os::retryInterrupted([&] { return flock(fd_.get(), LOCK_EX); }) != 0) {
            error_ = errorText("cannot lock key");
            // Closing the descriptor on failure makes held() false.
            fd_.reset();
        }
    }
    bool held() const { return fd_.valid(); }
    const std::string& error() const { return error_; }

private:
    OwnedFd fd_;  // closing it releases the lock
    std::string error_;
};

Result<void> makePrivateDir(const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return fail("cannot create registry folder: " + error.message());
    // The hive and its parent "registry" folder are for this user alone.
    std::filesystem::path hive(dir);
    std::filesystem::permissions(hive, std::filesystem::perms::owner_all, error);
    std::filesystem::permissions(hive.parent_path(), std::filesystem::perms::owner_all, error);
    return {};
}

}  // namespace

// No descriptor is kept open; each call reopens `file`.
struct Key::State {
    std::string file;
    Access access = Access::Read;
};

Key::Key() = default;
Key::Key(std::unique_ptr<State> opened) : state(std::move(opened)) {}
Key::~Key() = default;
Key::Key(Key&& other) noexcept = default;
Key& Key::operator=(Key&& other) noexcept = default;

// Linux keeps one store; the view and the rights change nothing.
Result<Key> createKey(Hive hive, std::string_view path, View, CreateRights) {
    auto file = keyFile(hive, path);
    if (!file) return fail(file.error());
    // The folder must exist before KeyLock, which creates the lock file inside it.
    if (auto made = makePrivateDir(hiveDir(hive)); !made) return fail(made.error());
    KeyLock lock(*file);
    if (!lock.held()) return fail(lock.error());
    bool movedAside = false;
    if (access(file->c_str(), F_OK) == 0) {
        if (auto values = loadForWriting(*file, movedAside); !values) return fail(values.error());
    }
    // An existing valid file is left as it is; a missing or moved-aside one becomes an empty key
    // file, so a created key always decodes.
    if (movedAside || access(file->c_str(), F_OK) != 0) {
        if (auto stored = storeFile(*file, encodeKeyFile({})); !stored) return fail(stored.error());
    }
    return Key(std::make_unique<Key::State>(Key::State{*file, Access::Write}));
}

Result<Key> openKey(Hive hive, std::string_view path, Access access, View) {
    auto file = keyFile(hive, path);
    if (!file) return fail(file.error());
    // The values are decoded only to prove the key exists and is not corrupt, then dropped; each
    // read loads them again.
    auto values = loadValues(*file);
    if (!values) return fail(values.error());
    return Key(std::make_unique<Key::State>(Key::State{*file, access}));
}

void closeKey(Key& key) {
    key.state.reset();
}

Result<Value> readValue(const Key& key, std::string_view name) {
    if (!key.state) return fail("registry key is closed");
    // No lock: the file is only replaced whole, so this sees the last completed write.
    auto values = loadValues(key.state->file);
    if (!values) return fail(values.error());
    auto found = findValue(*values, name);
    if (found == values->end()) return fail("registry value not found");
    return std::move(found->value);
}

Result<void> writeValues(const Key& key, const std::vector<NamedValue>& values) {
    if (!key.state) return fail("registry key is closed");
    const std::string& file = key.state->file;
    // All checks run before locking, so one bad entry leaves the file untouched.
    if (key.state->access != Access::Write) return fail("registry key is open for reading only");
    for (const auto& entry : values) {
        if (entry.name.size() > kMaxNameLength) return fail("registry value name too long");
        if (!fitsType(entry.value.type, entry.value.data.size())) {
            return fail("registry value does not fit its type");
        }
    }
    KeyLock lock(file);
    if (!lock.held()) return fail(lock.error());
    bool movedAside = false;
    auto current = loadForWriting(file, movedAside);
    if (!current) return fail(current.error());
    // A matched value keeps its stored name's spelling and position; a new name is appended, and a
    // later duplicate in `values` overwrites an earlier one.
    for (const auto& entry : values) {
        auto found = findValue(*current, entry.name);
        if (found != current->end()) {
            found->value = entry.value;
        } else {
            current->push_back(entry);
        }
    }
    std::string bytes = encodeKeyFile(*current);
    // Checked after merging, so no written file exceeds what loadValues accepts.
    if (bytes.size() > kMaxFileSize) return fail("registry key too large");
    return storeFile(file, bytes);
}

}  // namespace platform::registry
