#include "platform/protect/protect.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/files/move_aside.hpp"
#include "platform/paths/paths.hpp"
#include "platform/protect/blob_linux.hpp"
#include "platform/protect/keyring_linux.hpp"
#include "support/aes_gcm.hpp"
#include "support/os/posix_linux.hpp"
#include "support/random.hpp"

namespace platform {

namespace {

using support::os::errorText;
using support::os::OwnedFd;

// Serialises the repair of a damaged key file within the process.
std::mutex repairMutex;

// The key file's 32 bytes; an error when it is missing, not a regular file of
// exactly that size, or readable by others. `damaged` is set when the file
// exists but can never serve as the key.
Result<std::string> readKeyFile(const std::string& path, bool& damaged) {
    damaged = false;
    OwnedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        int error = errno;
        damaged = error != ENOENT && error != EMFILE && error != ENFILE && error != ENOMEM &&
                  error != EINTR;
        return fail(errorText("cannot open data protection key"));
    }
    struct stat info {};
    std::string key;
    bool ok = fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) == 0 &&
              info.st_uid == geteuid() &&
              info.st_size == static_cast<off_t>(support::kAesGcmKeySize) &&
              support::os::readAll(fd.get(), support::kAesGcmKeySize, key) &&
              key.size() == support::kAesGcmKeySize;
    if (!ok) {
        damaged = true;
        return fail("data protection key is damaged or not private");
    }
    return key;
}

// Writes a new random key to a temporary file and links it into place; when
// another thread or process won the race, its key stays.
Result<void> createKeyFile(const std::string& path) {
    auto key = support::randomBytes(support::kAesGcmKeySize);
    if (!key) return fail(key.error());
    std::string temp = path + ".tmp.XXXXXX";
    OwnedFd fd(mkostemp(temp.data(), O_CLOEXEC));  // created 0600
    if (!fd.valid()) return fail(errorText("cannot create data protection key"));
    bool written = support::os::writeAll(fd.get(), *key) && fsync(fd.get()) == 0;
    fd.reset();
    bool linked = written && (link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
    int linkError = errno;
    unlink(temp.c_str());
    if (!linked) {
        return fail(errorText("cannot store data protection key", linkError));
    }
    return {};
}

std::string keyFilePath() {
    return userConfigDir() + "/keys/data-protection.key";
}

Result<std::string> userKey() {
    std::string dir = userConfigDir() + "/keys";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return fail("cannot create key folder: " + error.message());
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, error);
    if (error) return fail("cannot make key folder private: " + error.message());

    std::string path = keyFilePath();
    if (access(path.c_str(), F_OK) != 0) {
        if (auto created = createKeyFile(path); !created) return fail(created.error());
    }
    bool damaged = false;
    auto key = readKeyFile(path, damaged);
    if (key || !damaged) return key;

    // A key that cannot be read protects nothing: blobs sealed with it are
    // lost either way, and without a new one no later save could protect its
    // password. Keep the old file for inspection and start a new key.
    std::lock_guard lock(repairMutex);
    key = readKeyFile(path, damaged);  // another thread may have repaired it meanwhile
    if (key || !damaged) return key;
    if (auto aside = moveAside(path, key.error()); !aside) return fail(aside.error());
    if (auto created = createKeyFile(path); !created) return fail(created.error());
    return readKeyFile(path, damaged);
}

// Guards the choice of a keyring key, so that two threads never store two.
std::mutex keyringMu;

// The key for the keyring when it holds none: the key file's, which then
// moves into the keyring (blobs sealed with it keep opening), else a new one.
Result<std::string> keyForKeyring() {
    std::string path = keyFilePath();
    bool fromFile = access(path.c_str(), F_OK) == 0;
    bool damaged = false;
    auto key =
        fromFile ? readKeyFile(path, damaged) : support::randomBytes(support::kAesGcmKeySize);
    if (!key) return key;
    if (auto stored = keyring::storeDataProtectionKey(*key); !stored) return fail(stored.error());
    if (fromFile) unlink(path.c_str());
    return key;
}

// The key that seals: the keyring's when a Secret Service answers, so that the
// home folder alone does not open the blobs; else the key file's.
Result<std::string> sealingKey() {
    std::lock_guard lock(keyringMu);
    auto stored = keyring::loadDataProtectionKey();
    if (stored && *stored) return **stored;
    if (stored) {
        if (auto moved = keyForKeyring()) return moved;
    }
    return userKey();
}

// The keys a blob may have been sealed with: the keyring's, and a key file
// that exists (one written while no Secret Service answered). No key is
// created here.
std::vector<std::string> openingKeys() {
    std::vector<std::string> keys;
    if (auto stored = keyring::loadDataProtectionKey(); stored && *stored) {
        keys.push_back(**stored);
    }
    if (access(keyFilePath().c_str(), F_OK) == 0) {
        if (auto fileKey = userKey()) keys.push_back(*fileKey);
    }
    return keys;
}

}  // namespace

Result<std::string> protectData(std::string_view plain) {
    auto key = sealingKey();
    if (!key) return key;
    auto nonce = support::randomBytes(support::kAesGcmNonceSize);
    if (!nonce) return nonce;
    return sealBlob(*key, *nonce, plain);
}

Result<std::string> unprotectData(std::string_view blob) {
    if (!isProtectedBlob(blob)) return fail("not a protected blob of a known version");
    for (const std::string& key : openingKeys()) {
        if (auto plain = openBlob(key, blob)) return plain;
    }
    return fail("protected data does not open with this user's key");
}

}  // namespace platform
