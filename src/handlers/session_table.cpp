/*
 * Keeps one process-wide map of sessions behind a shared_mutex. Lookups and the count take shared
 * locks, while adding, attaching saved values and taking the token take exclusive ones. Each
 * function locks only for its own access, so a find followed by a take is two separate steps that
 * another thread can interleave.
 */
#include "handlers/session_table.hpp"

#include <array>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace handlers {

namespace {

struct SessionTable {
    std::shared_mutex lock;
    std::map<std::string, GameSession> sessions;
};

// A function-local static is created on first call, and C++ makes that initialization thread-safe.
SessionTable& table() {
    static SessionTable instance;
    return instance;
}

}  // namespace

void addSession(const std::string& id, GameSession session) {
    std::unique_lock writer(table().lock);
    // operator[] replaces an existing entry with the same id outright, token and saved values
    // included.
    table().sessions[id] = std::move(session);
}

void attachSavedValues(const std::string& id, std::map<std::string, std::string> values) {
    std::unique_lock writer(table().lock);
    auto found = table().sessions.find(id);
    // An unknown id is ignored without any signal to the caller.
    if (found != table().sessions.end()) found->second.OldRegistryValues = std::move(values);
}

std::optional<GameSession> findSession(const std::string& id) {
    std::shared_lock reader(table().lock);
    auto found = table().sessions.find(id);
    if (found == table().sessions.end()) return std::nullopt;
    // Returns a copy, so a later takeLoginToken does not change what the caller holds.
    return found->second;
}

std::string takeLoginToken(const std::string& id) {
    std::unique_lock writer(table().lock);
    auto found = table().sessions.find(id);
    if (found == table().sessions.end()) return "";
    // The first call returns the stored token, for example "abc"; every later call for the same id
    // returns "".
    return std::exchange(found->second.LoginToken, std::string());
}

size_t sessionCount() {
    std::shared_lock reader(table().lock);
    return table().sessions.size();
}

std::string languageCode(int64_t number) {
    static constexpr std::array<const char*, 9> kCodes = {"en", "de", "fr", "it", "pl",
                                                          "es", "ru", "cz", "tr"};
    // Zero, negatives and 9 or above fall back to index 0, which is also "en", so in-range numbers
    // index the array directly: 3 gives "it".
    if (number < 1 || number >= static_cast<int64_t>(kCodes.size())) return kCodes[0];
    return kCodes[static_cast<size_t>(number)];
}

}  // namespace handlers
