#pragma once
// The session table: pending game-client sessions by session identifier,
// filled by the session start and read by the pipe server. Entries are never
// removed. Every function takes the table's reader/writer lock itself and
// holds it only while the table is touched, so all are callable from any
// thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace handlers {

struct GameSession {
    std::string LoginToken;  // handed to the client once, then emptied
    std::string AccountName;
    int64_t CountryCode = 0;                               // language number at launch
    std::map<std::string, std::string> OldRegistryValues;  // uninstall-key values before launch
};

// Adds (or replaces) the session `id`; write lock.
void addSession(const std::string& id, GameSession session);
// Sets the saved registry values of session `id` if it is in the table; write lock.
void attachSavedValues(const std::string& id, std::map<std::string, std::string> values);
// A copy of session `id`, or nullopt when it is not in the table; read lock.
std::optional<GameSession> findSession(const std::string& id);
// The login token of session `id`, emptied in the same step so that it is
// handed out once; "" when the session is not in the table; write lock.
std::string takeLoginToken(const std::string& id);
// Number of sessions; read lock.
size_t sessionCount();

// The game's two-letter code for a language number: 1 "de", 2 "fr", 3 "it",
// 4 "pl", 5 "es", 6 "ru", 7 "cz", 8 "tr", any other "en".
std::string languageCode(int64_t number);

}  // namespace handlers
