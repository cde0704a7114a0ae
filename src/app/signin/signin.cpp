// Password sign-in, automatic sign-in, sign-out and the choice of game account.
#include "app/signin/signin.hpp"

#include <ctime>

#include "app/signin/identity.hpp"
#include "net/web_api.hpp"
#include "support/log.hpp"

namespace app {

namespace {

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

}  // namespace

std::optional<Json> recordValue(std::string_view body) {
    auto value = support::parseFirstJson(body);
    if (!value || !(value->is_object() || value->is_null())) return std::nullopt;
    if (value->is_null()) return Json::object();
    return value;
}

std::optional<SignInRecord> readSignInRecord(std::string_view body) {
    auto object = recordValue(body);
    if (!object) return std::nullopt;
    SignInRecord record;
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
    if (!support::readOptionalMember(*object, "error", record.error) ||
        !support::readOptionalMember(*object, "code", record.code)) {
        return std::nullopt;
    }
    return record;
}

namespace {

// Sends the signed POST "/api/login" with `members` plus the device identity
// and public addresses. Fails when the request cannot be built or no answer
// came back within the app's sign-in limit.
Result<net::Response> sendSignIn(App& app, Json members, bool automatic) {
    // The timestamp comes first, before the identity and the address lookups.
    std::string timestamp = rfc3339Timestamp(std::time(nullptr));
    addDeviceMembers(app, members);
    std::string body = support::dumpJson(members);
    std::string signature = requestSignature(app.Config.LauncherSecret, timestamp, body);

    auto request = net::newApiRequest({.method = "POST",
                                       .url = net::apiURL(app.Config, "/api/login"),
                                       .body = body,
                                       .jsonBody = true,
                                       .timeLimit = app.signInTimeLimit,
                                       .jar = &app.jar});
    if (!request) return fail(request.error());
    if (automatic) net::setHeader(*request, "X-Launcher-Auto-Login", "true");
    net::setHeader(*request, "X-Launcher-Signature", signature);
    net::setHeader(*request, "X-Launcher-Timestamp", timestamp);
    return net::send(*request);
}

struct LoginOutcome {
    std::string status;
    std::string message;
    std::vector<Account> accounts;  // on "success"
};

LoginOutcome loginOutcome(const Result<net::Response>& answer) {
    if (!answer) return {"error", "Connection error", {}};
    int status = answer->status;
    std::string_view body = completeBody(*answer);
    if (status == 200) {
        auto record = readSignInRecord(body);
        if (!record) return {"error", "Server error", {}};
        return {"success", "Login successful", std::move(record->accounts)};
    }
    if (status != 401 && status != 403) return {"error", "Server error", {}};
    auto refusal = readRefusalRecord(body);
    if (!refusal) return {"error", status == 401 ? "Unauthorized" : "Access Forbidden", {}};
    if (refusal->code == "2fa_required") return {"2fa_required", refusal->error, {}};
    return {status == 401 ? "unauthorized" : "forbidden", refusal->error, {}};
}

}  // namespace

std::string_view completeBody(const net::Response& response) {
    return response.bodyError.empty() ? std::string_view(response.body) : std::string_view();
}

void replaceAccounts(App& app, std::vector<Account> accounts) {
    std::lock_guard lock(app.mu);
    app.selectedAccount.reset();
    if (!accounts.empty()) app.selectedAccount = accounts.front();
    app.linkedAccounts = std::move(accounts);
}

void addDeviceMembers(App& app, Json& members) {
    members["hwid"] = app.getHWID();
    members["ip"] = app.getPublicIPv4();
    members["ipv6"] = app.getPublicIPv6();
}

void enterSignedIn(App& app, SignedIn state) {
    app.loggedIn.store(true);
    {
        std::lock_guard lock(app.mu);
        app.userEmail = std::move(state.email);
        app.userPassword = std::move(state.password);
    }
    replaceAccounts(app, std::move(state.accounts));
    if (state.saveSettings) app.saveConfig();
    // The check has begun (its guard is taken) before the reload, so the page
    // that the reload renders already belongs to a running check.
    if (app.claimClientCheck()) {
        app.tasks.run(
            "[REPAIR] Client check", [&app] { app.runClaimedClientCheck(false); },
            [&app] { writeLocked(app, app.isChecking, false); });
    }
    app.updateUI();
}

}  // namespace app

std::map<std::string, std::string> App::Login(const std::string& email, const std::string& password,
                                              const std::string& otp, bool rememberMe) {
    Json members{{"email", email}, {"password", password}, {"otp", otp}};
    app::LoginOutcome outcome =
        app::loginOutcome(app::sendSignIn(*this, std::move(members), false));
    if (outcome.status == "success") {
        app::enterSignedIn(*this, {.email = rememberMe ? email : "",
                                   .password = rememberMe ? password : "",
                                   .accounts = std::move(outcome.accounts),
                                   .saveSettings = true});
    }
    return {{"status", outcome.status}, {"message", outcome.message}};
}

bool App::autoLogin() {
    Json members;
    {
        std::lock_guard lock(mu);
        members = Json{{"email", userEmail}, {"password", userPassword}};
    }
    auto answer = app::sendSignIn(*this, std::move(members), true);
    if (!answer || answer->status != 200) return false;
    auto record = app::readSignInRecord(app::completeBody(*answer));
    if (!record) return false;
    app::replaceAccounts(*this, std::move(record->accounts));
    return true;
}

void App::runAutomaticSignIn() {
    if (autoLogin()) {
        loggedIn.store(true);
        // The page switches to the home page only once the client check has ended.
        RepairClient(false);
    } else {
        // Whatever the cause, the remembered credentials are forgotten.
        {
            std::lock_guard lock(mu);
            userEmail.clear();
            userPassword.clear();
        }
        saveConfig();
    }
    updateUI();
}

void App::Logout() {
    loggedIn.store(false);
    {
        std::lock_guard lock(mu);
        userEmail.clear();
        userPassword.clear();
    }
    // The session ends locally too: its cookies cannot authorise a later request.
    jar.clear();
    saveConfig();
    updateUI();
}

std::map<std::string, std::string> App::GetSavedCredentials() {
    std::lock_guard lock(mu);
    return {{"email", userEmail}, {"password", userPassword}};
}

bool App::SelectAccount(int64_t id) {
    {
        std::lock_guard lock(mu);
        auto match = std::find_if(linkedAccounts.begin(), linkedAccounts.end(),
                                  [id](const Account& account) { return account.Id == id; });
        if (match == linkedAccounts.end()) return false;
        selectedAccount = *match;
    }
    updateUI();
    return true;
}

std::vector<Account> App::GetLinkedAccounts() {
    return readLocked(*this, linkedAccounts);
}

Json App::GetSelectedAccount() {
    std::lock_guard lock(mu);
    return selectedAccount ? Json(*selectedAccount) : Json(nullptr);
}
