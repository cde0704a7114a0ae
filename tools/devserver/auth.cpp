// "/api/login" with its signature check, and the session-bound
// "/api/game/generate-token".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "state.hpp"
#include "support/hash.hpp"
#include "support/random.hpp"
#include "support/text.hpp"

namespace devserver {

namespace {

constexpr const char* kSessionCookie = "halvora_session";
// A request's signed timestamp may be up to 300 seconds behind or ahead of the server clock,
// because the difference is compared as an absolute value.
constexpr long kSignatureLifetime = 5 * 60;  // seconds either way

// Seconds since the epoch of an RFC 3339 time with whole seconds and a "Z" or
// "+HH:MM" offset; nullopt for anything else.
std::optional<std::time_t> parseTimestamp(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    // The %n count must be exactly 19, the length of "YYYY-MM-DDTHH:MM:SS", so fields written with
    // fewer digits or followed by fractional seconds are refused rather than misread.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                    &second, &consumed) != 6 ||
        consumed != 19) {
        return std::nullopt;
    }
    // Whatever follows the first 19 characters must be exactly "Z" or a six-character "+HH:MM" or
    // "-HH:MM" offset.
    std::string zone = text.substr(19);
    long offset = 0;
    if (zone != "Z") {
        int hours = 0, minutes = 0;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
            std::sscanf(zone.c_str() + 1, "%2d:%2d", &hours, &minutes) != 2) {
            return std::nullopt;
        }
        // For "+02:00" the offset is 7200 and for "-05:30" it is -19800; subtracting it below
        // turns the local wall time into UTC.
        offset = (zone[0] == '-' ? -1 : 1) * (hours * 3600L + minutes * 60L);
    }
    // The calendar of <chrono> instead of timegm, which not every C library has.
    using namespace std::chrono;
    sys_days date = std::chrono::year(year) / month / day;
    auto since = date.time_since_epoch() + hours(hour) + minutes(minute) + seconds(second);
    return static_cast<std::time_t>(duration_cast<seconds>(since).count()) - offset;
}

// The refusal of a request whose signature is missing, wrong or stale; empty when it holds.
std::string signatureProblem(const State& state, const httplib::Request& req) {
    std::string timestamp = req.get_header_value("X-Launcher-Timestamp");
    std::string signature = req.get_header_value("X-Launcher-Signature");
    if (timestamp.empty() || signature.empty()) return "Missing request signature";
    // The HMAC is keyed with the server secret and covers the timestamp text followed by the raw
    // body, so neither can be altered without breaking the signature.
    if (!support::sameSecret(signature,
                             support::hmacSha256Hex(state.secret, timestamp + req.body))) {
        return "Invalid request signature";
    }
    // The timestamp is parsed only after the HMAC matches, so a correctly signed but unparsable
    // timestamp is reported as expired.
    auto signedAt = parseTimestamp(timestamp);
    if (!signedAt ||
        std::labs(static_cast<long>(std::time(nullptr) - *signedAt)) > kSignatureLifetime) {
        return "Request signature expired";
    }
    return "";
}

Json accountsJson(const DemoUser& user) {
    Json accounts = Json::array();
    for (const GameAccount& account : user.accounts) {
        accounts.push_back(
            {{"id", account.id}, {"name", account.name}, {"displayName", account.displayName}});
    }
    return accounts;
}

std::string sessionOf(const httplib::Request& req) {
    return support::cookieValue(req.get_header_value("Cookie"), kSessionCookie);
}

// Checks run in this order: signature (403), JSON body (400), credentials (401), then the one-time
// code; only when all pass does it create a session.
void login(State& state, const httplib::Request& req, httplib::Response& res) {
    if (std::string problem = signatureProblem(state, req); !problem.empty()) {
        std::printf("[devserver] login refused: %s\n", problem.c_str());
        replyJson(res, 403, {{"error", problem}, {"code", "invalid_signature"}});
        return;
    }
    auto body = support::parseJson(req.body);
    if (!body || !body->is_object()) {
        replyJson(res, 400, {{"error", "Bad request"}, {"code", "bad_request"}});
        return;
    }
    std::string email = textMember(*body, "email");
    const DemoUser* user = findUser(state, email);
    // An unknown e-mail and a wrong password get the same 401 reply, so the reply does not reveal
    // which accounts exist.
    if (user == nullptr || !support::sameSecret(user->password, textMember(*body, "password"))) {
        std::printf("[devserver] login %s: wrong e-mail or password\n", email.c_str());
        replyJson(res, 401,
                  {{"error", "Invalid email or password"}, {"code", "invalid_credentials"}});
        return;
    }
    if (!user->otp.empty()) {
        // A device is identified by the e-mail, a space and the posted hwid, which is empty when
        // the body has none.
        std::string device = user->email + " " + textMember(*body, "hwid");
        bool automatic = req.get_header_value("X-Launcher-Auto-Login") == "true";
        bool trusted = false;
        {
            std::lock_guard lock(state.mu);
            trusted = state.trustedDevices.count(device) > 0;
        }
        std::string otp = textMember(*body, "otp");
        // The code may be skipped only when the auto-login header is exactly "true" and the device
        // is already trusted; a manual sign-in from a trusted device still needs the code.
        if (!(automatic && trusted)) {
            if (otp.empty()) {
                replyJson(res, 401,
                          {{"error", "Enter the one-time code from your authenticator app"},
                           {"code", "2fa_required"}});
                return;
            }
            if (!support::sameSecret(otp, user->otp)) {
                replyJson(res, 401, {{"error", "Invalid one-time code"}, {"code", "invalid_otp"}});
                return;
            }
            // The lock was released after the lookup, so it is taken again before the device is
            // recorded as trusted for later automatic logins.
            std::lock_guard lock(state.mu);
            state.trustedDevices.insert(device);
        }
    }
    answerSignedIn(state, *user, res);
}

void generateToken(State& state, const httplib::Request& req, httplib::Response& res) {
    std::string email;
    {
        std::lock_guard lock(state.mu);
        // The session id comes from the cookie; when no session matches, email stays empty and the
        // request is refused as not signed in.
        auto found = state.sessions.find(sessionOf(req));
        if (found != state.sessions.end()) email = found->second;
    }
    if (email.empty()) {
        replyJson(res, 401, {{"error", "Not signed in"}});
        return;
    }
    auto body = support::parseJson(req.body);
    // An unparsable body leaves accountName empty, which then matches only an account with an
    // empty name.
    std::string accountName = body ? textMember(*body, "account_name") : "";
    const DemoUser* user = findUser(state, email);
    bool owned = false;
    if (user != nullptr) {
        for (const GameAccount& account : user->accounts) owned |= account.name == accountName;
    }
    if (!owned) {
        replyJson(res, 403, {{"error", "Unknown game account"}});
        return;
    }
    // The new token is mapped to the account name, not to the user, so whoever presents it later
    // is tied to that one game account.
    std::string token = support::randomHex(24).valueOr("");
    {
        std::lock_guard lock(state.mu);
        state.gameTokens[token] = accountName;
    }
    replyJson(res, 200, {{"token", token}});
}

}  // namespace

// E-mail addresses are compared ignoring case, and the first matching user in state.users is
// returned.
const DemoUser* findUser(const State& state, const std::string& email) {
    for (const DemoUser& user : state.users) {
        if (support::equalsIgnoreCase(user.email, email)) return &user;
    }
    return nullptr;
}

// An absent member becomes an empty string, so callers test for emptiness rather than for absence.
std::string textMember(const Json& body, const char* name) {
    return support::stringMember(body, name).value_or("");
}

// Each sign-in creates a fresh random session id mapped to the user's e-mail; the cookie is
// HttpOnly, SameSite=Lax and valid for every path.
void answerSignedIn(State& state, const DemoUser& user, httplib::Response& res) {
    std::string session = support::randomHex(16).valueOr("");
    {
        std::lock_guard lock(state.mu);
        state.sessions[session] = user.email;
    }
    std::printf("[devserver] login %s: signed in\n", user.email.c_str());
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + session +
                                     "; Path=/; HttpOnly; SameSite=Lax");
    replyJson(res, 200,
              {{"success", true},
               {"email", user.email},
               {"userId", user.userId},
               {"accounts", accountsJson(user)}});
}

void addAuthRoutes(httplib::Server& server, State& state) {
    // The handlers capture state by reference, so state must outlive the server.
    server.Post("/api/login", [&state](const httplib::Request& req, httplib::Response& res) {
        login(state, req, res);
    });
    server.Post("/api/game/generate-token",
                [&state](const httplib::Request& req, httplib::Response& res) {
                    generateToken(state, req, res);
                });
}

}  // namespace devserver
