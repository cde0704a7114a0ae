#pragma once
// What the sign-ins share: the records the web API's sign-in answers carry,
// read the way a stream decoder reads them (the first JSON value of the body
// must fit the record), the device members of a sign-in body, and the step
// into the signed-in state. Callable from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "net/http.hpp"

namespace app {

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
std::optional<Json> recordValue(std::string_view body);

// The answer of the Discord exchange, read as its first JSON value, which must
// be an object (or null), whatever the status; names match without regard to
// case. Status 200: the accounts of its "accounts" array, skipping elements
// that are not objects or whose members have the wrong type, or nullopt when
// there is no such array. Other statuses, and a body that is no object: the
// failure text for the user ("Invalid server response", the answer's "error"
// text, else "Login failed").
Result<std::optional<std::vector<Account>>> readDiscordAnswer(int status, std::string_view body);

// The body when it arrived in full; a body cut short is read as no body.
std::string_view completeBody(const net::Response& response);

// Replaces the linked accounts and chooses the first. An empty list clears
// the choice, so that it never names an account of an earlier sign-in.
// Callable from any thread; takes the App's lock.
void replaceAccounts(App& app, std::vector<Account> accounts);

// Adds the device identity and the public addresses to a sign-in body as
// "hwid", "ip" and "ipv6", computed in that order. Blocks for the two
// address lookups (up to 5 seconds each).
void addDeviceMembers(App& app, Json& members);

// What an accepted sign-in leaves behind.
struct SignedIn {
    std::string email;     // remembered e-mail address; "" remembers none
    std::string password;  // remembered password; "" remembers none
    std::vector<Account> accounts;
    bool saveSettings = false;
};

// Enters the signed-in state, in this order: signed in; the remembered
// credentials and the linked accounts replaced (the first chosen); the
// settings saved when asked; the unforced client check started in the
// background; the page reloaded.
void enterSignedIn(App& app, SignedIn state);

}  // namespace app
