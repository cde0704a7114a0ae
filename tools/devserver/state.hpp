#pragma once
// The local service's shared state and the routes of each area. Handlers run
// on the server's worker threads; `mu` guards every changing field.
#include <httplib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace devserver {

using support::Json;

struct GameAccount {
    int64_t id;
    std::string name;
    std::string displayName;
};

struct DemoUser {
    std::string email;
    std::string password;
    std::string otp;  // one-time code the user must give; empty when none is asked
    std::string userId;
    std::vector<GameAccount> accounts;
};

struct State {
    std::string secret;      // key of the request signature
    std::string clientRoot;  // folder of the demo client's files
    std::vector<DemoUser> users;

    std::mutex mu;
    std::map<std::string, std::string> sessions;       // session cookie -> e-mail; under mu
    std::set<std::string> trustedDevices;              // e-mail + " " + hwid; under mu
    std::map<std::string, std::string> gameTokens;     // token -> account name; under mu
    std::map<std::string, std::string> discordTokens;  // one-time token -> e-mail; under mu
};

// The demo users printed at start.
std::vector<DemoUser> demoUsers();

// The whole content of the file at `path`, read in one go (the demo release
// carries the launcher's executable, tens of megabytes), or why it cannot be read.
Result<std::string> readFileBytes(const std::string& path);

// Answers `res` with a JSON body.
void replyJson(httplib::Response& res, int status, const Json& body);
// "http://HOST" as the client addressed this server.
std::string origin(const httplib::Request& req);

// The demo user with this e-mail address (compared without regard to case), or nullptr.
const DemoUser* findUser(const State& state, const std::string& email);
// The text member `name` of a JSON body, or "".
std::string textMember(const Json& body, const char* name);
// Starts a session for `user` (its cookie) and answers 200 with the user's accounts.
void answerSignedIn(State& state, const DemoUser& user, httplib::Response& res);

void addAuthRoutes(httplib::Server& server, State& state);
void addDiscordRoutes(httplib::Server& server, State& state);
void addNewsRoutes(httplib::Server& server, State& state);
void addDownloadRoutes(httplib::Server& server, State& state);
void addEchoAndImageRoutes(httplib::Server& server, State& state);

// Writes the demo client's files into `folder`, replacing earlier ones; the
// stand-in game's program is read from `gameProgram`.
Result<void> writeDemoClient(const std::string& folder, const std::string& gameProgram);

}  // namespace devserver
