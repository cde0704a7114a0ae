/*
 * Turns one launch request into a running game client. Once the pipe server is confirmed, it
 * generates a random session identifier, records the session with its login token, saves whatever
 * the uninstall key held and rewrites that key with this launch's folder, identifier and version.
 * It then starts the client with an environment that carries the identifier. The session is in the
 * table before the client starts, and the old key values are read before they are overwritten.
 */
#include "handlers/session_start.hpp"

#include <cinttypes>
#include <filesystem>
#include <map>
#include <vector>

#include "handlers/pipe.hpp"
#include "handlers/registry.hpp"
#include "handlers/session_table.hpp"
#include "platform/process/process.hpp"
#include "support/log.hpp"
#include "support/random.hpp"
#include "support/utf8_path.hpp"

namespace handlers {

namespace {

// Written as the key's DisplayVersion on every launch.
constexpr const char* kDisplayVersion = "1.0.3";

// The uninstall-key values that can be read as text before this launch writes them.
std::map<std::string, std::string> readSavedValues(const std::string& keyPath) {
    std::map<std::string, std::string> saved;
    // A value that is missing or not text is simply left out, so a first launch yields an empty
    // map.
    for (const char* name : {"InstallLocation", "SessionId", "DisplayVersion"}) {
        auto value = getRegistryValue(keyPath, name);
        if (value) saved[name] = *value;
    }
    return saved;
}

void writeUninstallKey(const std::string& keyPath, const std::string& gameFolder,
                       const std::string& sessionId) {
    logf("[Pipe] Setting up registry key: %s", keyPath.c_str());
    // A creation failure is only logged; the writes below are still tried, and each then fails on
    // its own because setRegistryValue never creates the key.
    auto created = createRegistryKey(keyPath);
    if (!created) logf("[Registry] Error creating/opening key: %s", created.error().c_str());
    const std::pair<const char*, std::string> values[] = {
        {"InstallLocation", gameFolder},
        {"SessionId", sessionId},
        {"DisplayVersion", kDisplayVersion},
    };
    // The writes are independent: a failed one is logged and the rest still go through.
    for (const auto& [name, text] : values) {
        auto written = setRegistryValue(keyPath, name, text);
        if (!written) logf("[Registry] Error setting value %s: %s", name, written.error().c_str());
    }
}

// The launcher's own environment followed by the client's entries; the later
// of two entries with the same name wins. The session is announced only in
// this block: the launcher's own environment is never changed, since other
// threads read it at any time (the HTTP client reads the proxy variables on
// every transfer) and a second launch would overwrite the first's.
std::vector<std::string> clientEnvironment(const std::string& sessionId, int64_t language) {
    std::vector<std::string> entries = platform::processEnvironment();
    const std::pair<std::string, std::string> added[] = {
        {"_TNT_CLIENT_APPLICATION_ID", kApplicationGUID},
        {"_TNT_SESSION_ID", sessionId},
        {"_TNT_ENVIRONMENT", "prod"},
        {"_TNT_LANGUAGE", languageCode(language)},
        {"__COMPAT_LAYER", "ElevateCreateProcess"},
    };
    // Appended after the inherited entries so that, in the merge, these override same-named
    // inherited ones: an inherited _TNT_ENVIRONMENT is replaced by "prod".
    for (const auto& [name, value] : added) entries.push_back(name + "=" + value);
    return platform::mergeEnvironment(entries);
}

}  // namespace

Result<std::string> generateUUID() {
    auto bytes = support::randomBytes(16);
    if (!bytes) return fail(bytes.error());
    std::string& b = *bytes;
    // The high nibble becomes 0100, so 0xa7 becomes 0x47 and the third group of the result starts
    // with "4"; on the next line the top two bits become 10, so 0x3c becomes 0xbc.
    b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    std::string hex = support::toHex(b);
    // The 32 hex digits are split 8-4-4-4-12 into the canonical form.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

Result<void> OpenDuskvale(std::stop_token context, const std::string& loginToken,
                          const std::string& accountName, const std::string& gameFolder,
                          int64_t language, const PipeStart& startPipe) {
    logf("[Launcher] Starting OpenDuskvale for account: %s", accountName.c_str());
    logf("[Launcher] Ensuring CreatePipe is running");
    // The stop token is moved into the pipe start and not used after this point.
    if (auto served = startPipe(std::move(context)); !served) {
        logf("[Launcher] The game is not started: the session pipe is not ours: %s",
             served.error().c_str());
        return fail("the game's connection to the launcher cannot be opened: " + served.error());
    }
    // The folder is turned into a path from its UTF-8 text, joined and converted back to UTF-8, so
    // non-ASCII folder names are carried through the join.
    std::string executable =
        support::utf8Text(support::utf8Path(gameFolder) / "DuskvaleLauncher.exe");

    auto sessionId = generateUUID();
    if (!sessionId) {
        logf("[Launcher] Error generating session ID: %s", sessionId.error().c_str());
        return {};
    }
    logf("[Launcher] Generated Session ID: %s", sessionId->c_str());
    // Recorded before the client exists, with an empty map that is filled on the next steps.
    addSession(*sessionId, GameSession{loginToken, accountName, language, {}});

    std::string keyPath = uninstallKeyPath(kApplicationGUID);
    // Read before writeUninstallKey runs, so the saved map holds the previous launch's values,
    // such as its SessionId.
    attachSavedValues(*sessionId, readSavedValues(keyPath));
    writeUninstallKey(keyPath, gameFolder, *sessionId);

    logf("[Pipe] Active sessions: %llu", static_cast<unsigned long long>(sessionCount()));

    logf("[Launcher] Executing: %s gf %" PRId64, executable.c_str(), language);
    platform::ProcessSpec spec;
    spec.program = executable;
    // The language goes both as an argument and as _TNT_LANGUAGE: language 2 gives "gf 2" and
    // "fr".
    spec.args = {"gf", std::to_string(language)};
    spec.environment = clientEnvironment(*sessionId, language);
    // The game folder is also the working directory, so relative paths the client uses resolve
    // beside its executable.
    spec.workingDirectory = gameFolder;
    spec.hideWindow = true;
    auto pid = platform::startProcess(spec);
    if (!pid) {
        logf("[Launcher] Error starting command: %s", pid.error().c_str());
        return {};
    }
    logf("[Launcher] Process started with PID: %d", *pid);
    return {};
}

}  // namespace handlers
