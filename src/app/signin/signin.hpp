#pragma once
// The records the web API's sign-in answers carry, read the way a stream
// decoder reads them: the first JSON value of the body must fit the record.
// Pure functions, callable from any thread.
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

// The body when it arrived in full; a body cut short is read as no body.
std::string_view completeBody(const net::Response& response);

// Replaces the linked accounts and chooses the first. An empty list clears
// the choice, so that it never names an account of an earlier sign-in.
// Callable from any thread; takes the App's lock.
void replaceAccounts(App& app, std::vector<Account> accounts);

}  // namespace app
