// Password and automatic sign-in: the signed request and its answers.
#include "app/signin/signin.hpp"

#include <ctime>

#include "app/signin/identity.hpp"
#include "net/web_api.hpp"

namespace app::signin {

namespace {

using support::Json;

// A null element reads as an account with every field empty. A non-object, or any member of the
// wrong type, rejects the element, and readAccounts then rejects the whole list.
std::optional<Account> readAccount(const Json& value) {
    Account account;
    if (value.is_null()) return account;
    if (!value.is_object()) return std::nullopt;
    if (!support::readOptionalMember(value, "id", account.Id) ||
        !support::readOptionalMember(value, "name", account.Name) ||
        !support::readOptionalMember(value, "displayName", account.DisplayName)) {
        return std::nullopt;
    }
    return account;
}

// A missing or null "accounts" succeeds and leaves `accounts` unchanged. A bad entry fails the
// whole read, unlike readDiscordAnswer, which skips such entries. Entries pushed before the
// failure stay in `accounts`, but readSignInRecord then drops the record.
bool readAccounts(const Json& object, std::vector<Account>& accounts) {
    const Json* value = support::findMemberIgnoreCase(object, "accounts");
    if (value == nullptr || value->is_null()) return true;
    if (!value->is_array()) return false;
    for (const Json& entry : *value) {
        auto account = readAccount(entry);
        if (!account) return false;
        accounts.push_back(std::move(*account));
    }
    return true;
}

// Sends the signed POST "/api/login" with `members` plus the device identity
// and public addresses. Fails when the request cannot be built or no answer
// came back within `limit`.
Result<net::Response> sendSignIn(const WebApi& api, std::chrono::milliseconds limit, Json members,
                                 bool automatic) {
    // The timestamp comes first, before the identity and the address lookups.
    std::string timestamp = rfc3339Timestamp(std::time(nullptr));
    addDeviceMembers(api.config, members);
    // This exact string is both the signed message and the sent body, so `members` must not change
    // after this point or the signature would not match what is sent.
    std::string body = support::dumpJson(members);
    std::string signature = requestSignature(api.config.LauncherSecret, timestamp, body);

    auto request = net::newApiRequest({.method = "POST",
                                       .url = net::apiURL(api.config, "/api/login"),
                                       .body = body,
                                       .jsonBody = true,
                                       .timeLimit = limit,
                                       .jar = &api.jar});
    if (!request) return fail(request.error());
    // Only the automatic sign-in carries this header; login always passes false.
    if (automatic) net::setHeader(*request, "X-Launcher-Auto-Login", "true");
    net::setHeader(*request, "X-Launcher-Signature", signature);
    net::setHeader(*request, "X-Launcher-Timestamp", timestamp);
    return net::send(*request);
}

// Maps the answer to the page's outcome. Traced: no answer gives "Connection error"; a 200 with a
// readable record gives "success"; a 500 gives "Server error"; a 403 with {"error":"Blocked"}
// gives "forbidden" with "Blocked"; a 401 whose body is unreadable gives "error" with
// "Unauthorized".
LoginOutcome loginOutcome(const Result<net::Response>& answer) {
    if (!answer) return {"error", "Connection error", {}};
    int status = answer->status;
    // A body cut short is read here as empty.
    std::string_view body = completeBody(*answer);
    if (status == 200) {
        auto record = readSignInRecord(body);
        if (!record) return {"error", "Server error", {}};
        return {"success", "Login successful", std::move(record->accounts)};
    }
    if (status != 401 && status != 403) return {"error", "Server error", {}};
    auto refusal = readRefusalRecord(body);
    if (!refusal) return {"error", status == 401 ? "Unauthorized" : "Access Forbidden", {}};
    // The one-time-code request is honoured on both 401 and 403. The message comes from the
    // refusal's "error" and may be "".
    if (refusal->code == "2fa_required") return {"2fa_required", refusal->error, {}};
    return {status == 401 ? "unauthorized" : "forbidden", refusal->error, {}};
}

}  // namespace

LoginOutcome login(const WebApi& api, std::chrono::milliseconds limit, const std::string& email,
                   const std::string& password, const std::string& otp) {
    Json members{{"email", email}, {"password", password}, {"otp", otp}};
    return loginOutcome(sendSignIn(api, limit, std::move(members), false));
}

std::optional<std::vector<Account>> autoLogin(const WebApi& api, std::chrono::milliseconds limit,
                                              const std::string& email,
                                              const std::string& password) {
    Json members{{"email", email}, {"password", password}};
    auto answer = sendSignIn(api, limit, std::move(members), true);
    // Every failure collapses to nullopt, including a "2fa_required" refusal, so automatic sign-in
    // can never prompt for a one-time code.
    if (!answer || answer->status != 200) return std::nullopt;
    auto record = readSignInRecord(completeBody(*answer));
    if (!record) return std::nullopt;
    return std::move(record->accounts);
}

std::optional<Json> recordValue(std::string_view body) {
    auto value = support::parseFirstJson(body);
    // A body whose first value is null yields an empty object. A 200 answer of "null" therefore
    // reads as success with no accounts.
    if (!value || !(value->is_object() || value->is_null())) return std::nullopt;
    if (value->is_null()) return Json::object();
    return value;
}

std::optional<SignInRecord> readSignInRecord(std::string_view body) {
    auto object = recordValue(body);
    if (!object) return std::nullopt;
    SignInRecord record;
    // The reads stop at the first member with the wrong type, so a record is returned only when
    // all four members fit.
    if (!support::readOptionalMember(*object, "success", record.success) ||
        !support::readOptionalMember(*object, "email", record.email) ||
        !support::readOptionalMember(*object, "userId", record.userId) ||
        !readAccounts(*object, record.accounts)) {
        return std::nullopt;
    }
    return record;
}

std::optional<RefusalRecord> readRefusalRecord(std::string_view body) {
    auto object = recordValue(body);
    if (!object) return std::nullopt;
    RefusalRecord record;
    // The refusal is rejected as a whole when either "error" or "code" has the wrong type.
    // loginOutcome then falls back to the status's generic message.
    if (!support::readOptionalMember(*object, "error", record.error) ||
        !support::readOptionalMember(*object, "code", record.code)) {
        return std::nullopt;
    }
    return record;
}

std::string_view completeBody(const net::Response& response) {
    // An empty `bodyError` is the sign of a complete body.
    return response.bodyError.empty() ? std::string_view(response.body) : std::string_view();
}

void addDeviceMembers(const config::Config& config, Json& members) {
    members["hwid"] = getHWID();
    members["ip"] = getPublicIPv4(config);
    members["ipv6"] = getPublicIPv6(config);
}

}  // namespace app::signin
