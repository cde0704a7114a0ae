#pragma once
// Password and automatic sign-in with the web API, and what every sign-in
// shares: the records of the sign-in answers, read the way a stream decoder
// reads them (the first JSON value of the body must fit the record), the
// device members of a sign-in body and the record of an accepted sign-in.
// Nothing here knows the application object. Callable from any thread.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "model/records.hpp"
#include "net/cookie_jar.hpp"
#include "net/http.hpp"
#include "support/json.hpp"

namespace app::signin {

using model::Account;

// The web API a sign-in talks to: its configuration, and the cookie store
// that keeps the session the answers set.
struct WebApi {
    const config::Config& config;
    net::CookieJar& jar;
};

// What an accepted sign-in leaves behind.
struct SignedIn {
    std::string email;     // remembered e-mail address; "" remembers none
    std::string password;  // remembered password; "" remembers none
    std::vector<Account> accounts;
    bool saveSettings = false;
};

// What Login answers the page, with the accounts of an accepted sign-in.
struct LoginOutcome {
    // "success", "2fa_required", "unauthorized", "forbidden" or "error"
    std::string status;
    std::string message;
    std::vector<Account> accounts;  // on "success"
};

// Sends the signed "/api/login" with the credentials, the one-time code
// (sent also when empty), the device identity and the public addresses, and
// reads the answer. Every failure is an outcome: "error" with "Connection
// error" when no answer came back within `limit`. Blocks for the identity,
// two address lookups and the request.
LoginOutcome login(const WebApi& api, std::chrono::milliseconds limit, const std::string& email,
                   const std::string& password, const std::string& otp);

// The automatic sign-in with remembered credentials ("X-Launcher-Auto-Login",
// no one-time code): the accounts when the web API accepted them, nullopt on
// any failure. Blocks like login.
std::optional<std::vector<Account>> autoLogin(const WebApi& api, std::chrono::milliseconds limit,
                                              const std::string& email,
                                              const std::string& password);

// The body of a 200 sign-in answer; only `accounts` is used.
struct SignInRecord {
    bool success = false;
    std::string email;
    std::string userId;
    std::vector<Account> accounts;
};

// The body of a 401 or 403 sign-in answer.
struct RefusalRecord {
    std::string error;  // text for the user
    std::string code;   // "2fa_required" asks for a one-time code
};

// The record in `body`, or nullopt when the body is unreadable as that record:
// its first JSON value is missing, is neither an object nor null, or has a
// member of the wrong type. Unknown members are ignored and missing (or null)
// ones stay empty; member names match without regard to case.
std::optional<SignInRecord> readSignInRecord(std::string_view body);
std::optional<RefusalRecord> readRefusalRecord(std::string_view body);

// The first JSON value of `body` when it is an object, or null read as an
// empty object; nullopt otherwise.
std::optional<support::Json> recordValue(std::string_view body);

// The body when it arrived in full; a body cut short is read as no body.
std::string_view completeBody(const net::Response& response);

// Adds the device identity and the public addresses to a sign-in body as
// "hwid", "ip" and "ipv6", computed in that order. Blocks for the two
// address lookups (up to 5 seconds each).
void addDeviceMembers(const config::Config& config, support::Json& members);

}  // namespace app::signin
