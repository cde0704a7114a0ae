/*
 * Tests an App's sign-in against a FakeWebApi: the result for each answer status and body,
 * connection failures and the time limit, the exact signed request, and what is remembered
 * afterwards. Remembered credentials are checked both through GetSavedCredentials and by reading
 * the registry settings key directly, inside an IsolatedHome so each test starts with no key. A
 * successful sign-in reloads the recorded window, fills the linked accounts and may select one.
 * Other tests cover session cookies, the automatic sign-in at startup, and the methods bound for
 * the page. The fake's seen() list counts the sign-in requests that reached it.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "app/app.hpp"
#include "app/signin/identity.hpp"
#include "net/http.hpp"
#include "platform/registry/registry.hpp"
#include "testlib/fake_web_api.hpp"
#include "testlib/recording_window.hpp"
#include "testlib/test_support.hpp"

namespace registry = platform::registry;
using app::App;
using app::NewApp;
using support::Json;
using testing_support::FakeWebApi;
using testing_support::RecordingWindow;
using testing_support::SeenRequest;
using testing_support::waitUntil;

namespace {

// Registry path whose Email and Password values storedCredentials reads back.
constexpr char kSettingsKey[] = "Software\\Halvora\\Launcher";
// Three linked accounts; tests expect the first one, id 11, to become the selection after sign-in.
constexpr char kThreeAccounts[] =
    R"({"success":true,"email":"ann@example.test","userId":"7","accounts":[)"
    R"({"id":11,"name":"ann1","displayName":"Ann One"},)"
    R"({"id":12,"name":"ann2","displayName":"Ann Two"},)"
    R"({"id":13,"name":"ann3","displayName":"Ann Three"}]})";

using Credentials = std::map<std::string, std::string>;

// The map GetSavedCredentials is compared against: the email and the plain password the app holds
// in memory.
Credentials remembered(const std::string& email, const std::string& password) {
    return {{"email", email}, {"password", password}};
}

// The raw "Email" and "Password" values of the settings key; nullopt when no key.
std::optional<std::pair<std::string, std::string>> storedCredentials() {
    // No key at all gives nullopt, which tells "never saved" apart from saved empty strings.
    auto key = registry::openKey(registry::Hive::CurrentUser, kSettingsKey);
    if (!key) return std::nullopt;
    auto email = registry::readString(*key, "Email");
    auto password = registry::readBinary(*key, "Password");
    registry::closeKey(*key);
    return std::make_pair(email.valueOr("<none>"), password.valueOr("<none>"));
}

// Every file under `folder`, concatenated: what the settings store holds on disk.
std::string everythingStoredUnder(const std::string& folder) {
    std::string all;
    // Every regular file under the folder is read, whatever its format, so a plain copy of the
    // password anywhere on disk would be found.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) all += testing_support::readFile(entry.path().string());
    }
    return all;
}

}  // namespace

// A 200 succeeds whenever the body parses into the expected shape, even with "success":false,
// trailing text or a JSON null. Wrongly typed fields, non-JSON bodies or an array give "Server
// error". On a 401 or 403, the code "2fa_required" passes the server's message through, other
// codes map to unauthorized or forbidden, and an unreadable body gets a fixed message. Any other
// status is a server error whatever the body says.
TEST(SignIn, EveryRowOfTheAnswerTable) {
    struct Row {
        int status;
        const char* body;
        const char* resultStatus;
        const char* message;
    } rows[] = {
        {200, kThreeAccounts, "success", "Login successful"},
        {200, R"({"success":false,"accounts":[{"id":1,"name":"a","displayName":"A"}]})", "success",
         "Login successful"},
        {200, R"({"accounts":[]} trailing text)", "success", "Login successful"},
        {200, "null", "success", "Login successful"},
        {200, "<html>oops</html>", "error", "Server error"},
        {200, "", "error", "Server error"},
        {200, R"({"accounts":"none"})", "error", "Server error"},
        {200, R"({"success":"yes","accounts":[]})", "error", "Server error"},
        {200, R"({"accounts":[{"id":1.5,"name":"a"}]})", "error", "Server error"},
        {200, "[]", "error", "Server error"},
        {401, R"({"error":"Enter the code we sent you","code":"2fa_required"})", "2fa_required",
         "Enter the code we sent you"},
        {403, R"({"error":"Code needed","code":"2fa_required"})", "2fa_required", "Code needed"},
        {401, R"({"error":"Wrong e-mail or password","code":"invalid_credentials"})",
         "unauthorized", "Wrong e-mail or password"},
        {401, R"({"code":"whatever"})", "unauthorized", ""},
        {403, R"({"error":"Account suspended","code":"banned"})", "forbidden", "Account suspended"},
        {403, "{}", "forbidden", ""},
        {401, "Unauthorized!", "error", "Unauthorized"},
        {401, R"({"error":5,"code":"x"})", "error", "Unauthorized"},
        {403, "<h1>Forbidden</h1>", "error", "Access Forbidden"},
        {500, kThreeAccounts, "error", "Server error"},
        {404, R"({"error":"nope","code":"2fa_required"})", "error", "Server error"},
    };
    // One fake serves all rows, but each row gets a fresh IsolatedHome, so the registry key starts
    // out absent every time.
    FakeWebApi api;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.status) + " " + row.body);
        testing_support::IsolatedHome home;
        api.answer(row.status, row.body);
        RecordingWindow window;
        auto app = api.newApp();
        app->useWindow(window.window());
        // These earlier credentials are held in memory only: on failure, storedCredentials still
        // finds no key.
        app->rememberCredentials("earlier@example.test", "earlier-password");

        // rememberMe is false here, which decides what a successful row leaves behind.
        auto result = app->Login("ann@example.test", "secret", "", false);
        EXPECT_EQ(result, (Credentials{{"status", row.resultStatus}, {"message", row.message}}));

        bool success = std::string(row.resultStatus) == "success";
        EXPECT_EQ(app->loggedIn(), success);
        // Only a successful sign-in asks the window to reload, and only once.
        EXPECT_EQ(window.count("reload"), success ? 1u : 0u);
        if (success) {
            // Signed in without rememberMe: the earlier credentials are forgotten and saved so.
            EXPECT_EQ(app->GetSavedCredentials(), remembered("", ""));
            // The key now exists with both values empty, unlike the failure rows, where it is
            // absent.
            EXPECT_EQ(storedCredentials(), std::make_pair(std::string(), std::string()));
        } else {
            EXPECT_EQ(app->GetSavedCredentials(),
                      remembered("earlier@example.test", "earlier-password"));
            EXPECT_EQ(storedCredentials(), std::nullopt);  // nothing saved
            // A failed sign-in leaves no linked accounts behind.
            EXPECT_TRUE(app->GetLinkedAccounts().empty());
        }
    }
}

TEST(SignIn, NoAnswerIsAConnectionError) {
    FakeWebApi api;
    testing_support::IsolatedHome home;
    // Each of the three bases fails before any answer: a port with no listener, an unparseable URL
    // and an empty one. All must map to "Connection error", and autoLogin must fail the same way.
    std::string closed = "http://127.0.0.1:" + std::to_string(testing_support::freePort());
    for (const std::string& base : {closed, std::string("not a url"), std::string("")}) {
        config::Config config = api.config();
        config.BaseURL = base;
        auto app = NewApp({.config = config});
        EXPECT_EQ(app->Login("a@b.c", "pw", "", true),
                  (Credentials{{"status", "error"}, {"message", "Connection error"}}))
            << base;
        EXPECT_FALSE(app->autoLogin()) << base;
        EXPECT_FALSE(app->loggedIn()) << base;
    }
}

// The fake holds the request open; the 300 ms limit must end the call well inside 5 s. The hung
// request is released only after timing, so the fake can finish.
TEST(SignIn, AServerThatNeverAnswersRunsIntoTheTimeLimit) {
    FakeWebApi api;
    api.hang();
    auto app = api.newApp({.signInTimeLimit = std::chrono::milliseconds(300)});
    auto started = std::chrono::steady_clock::now();
    auto result = app->Login("a@b.c", "pw", "", false);
    auto took = std::chrono::steady_clock::now() - started;
    api.release();
    EXPECT_EQ(result, (Credentials{{"status", "error"}, {"message", "Connection error"}}));
    EXPECT_LT(took, std::chrono::seconds(5));
    // One recorded request shows that the limit, not a refused connection, produced the error.
    EXPECT_EQ(api.seen().size(), 1u);  // the request reached the server
}

// The password holds a quote and HTML characters, so any re-encoding of the body would show up in
// the exact comparison. The second recorded request comes from autoLogin, which runs after the
// first Login.
TEST(SignIn, RequestIsSignedOverTheExactBody) {
    FakeWebApi api;
    auto app = api.newApp();
    ASSERT_EQ(app->Login("ann@example.test", "p\"w<&>", "123456", false).at("status"), "success");
    ASSERT_TRUE(app->autoLogin());

    auto seen = api.seen();
    ASSERT_EQ(seen.size(), 2u);
    const std::string hwid = app::signin::getHWID();
    // The "ip" and "ipv6" fields hold the fixed addresses this fake setup supplies.
    Json expected[] = {
        {{"email", "ann@example.test"},
         {"password", "p\"w<&>"},
         {"otp", "123456"},
         {"hwid", hwid},
         {"ip", "198.51.100.4"},
         {"ipv6", "2001:db8::6"}},
        // The automatic sign-in sends what is remembered (nothing here) and no "otp".
        {{"email", ""},
         {"password", ""},
         {"hwid", hwid},
         {"ip", "198.51.100.4"},
         {"ipv6", "2001:db8::6"}},
    };
    for (size_t i = 0; i < 2; ++i) {
        const SeenRequest& request = seen[i];
        auto header = [&](const char* name) {
            auto found = request.headers.find(name);
            return found == request.headers.end() ? std::string("<none>") : found->second;
        };
        EXPECT_EQ(request.path, "/api/login");  // one trailing "/" of the base removed
        EXPECT_EQ(request.body, support::dumpJson(expected[i]));  // compact, keys sorted
        EXPECT_EQ(header("Content-Type"), "application/json");
        EXPECT_EQ(header("Accept"), "application/json, text/plain, */*");
        EXPECT_EQ(header("Accept-Language"), "fr-FR,fr;q=0.9,en-US;q=0.8,en;q=0.7");
        EXPECT_EQ(header("Cache-Control"), "no-cache");
        EXPECT_EQ(header("Pragma"), "no-cache");
        // Only the automatic sign-in carries this header.
        EXPECT_EQ(header("X-Launcher-Auto-Login"), i == 0 ? "<none>" : "true");
        // The timestamp must be ISO 8601 to the second, with either Z or an offset of hours and
        // minutes.
        std::string timestamp = header("X-Launcher-Timestamp");
        EXPECT_TRUE(std::regex_match(
            timestamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
            << timestamp;
        // The signature is recomputed over the timestamp and the exact bytes received, so it only
        // matches if the body was signed as sent.
        EXPECT_EQ(header("X-Launcher-Signature"),
                  app::signin::requestSignature("test-secret", timestamp, request.body));
    }
    // The hardware id is 64 lowercase hex characters.
    EXPECT_EQ(hwid.size(), 64u);
    EXPECT_EQ(hwid.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Signing in with rememberMe true must keep the linked accounts, select the first one, and save
// the credentials so that the password never appears in plain text on disk.
TEST(SignIn, SuccessfulSignInRemembersAccountsAndProtectedCredentials) {
    testing_support::IsolatedHome home;
    FakeWebApi api;
    api.answer(200, kThreeAccounts);
    RecordingWindow window;
    auto app = api.newApp();
    app->useWindow(window.window());

    // Before any sign-in there is no selection, which is reported as JSON null.
    EXPECT_EQ(app->GetSelectedAccount(), Json(nullptr));
    ASSERT_EQ(app->Login("ann@example.test", "hunter2-secret", "", true).at("status"), "success");
    EXPECT_EQ(Json(app->GetLinkedAccounts()),
              Json::parse(kThreeAccounts)["accounts"]);  // in the web API's order
    EXPECT_EQ(app->GetSelectedAccount(),
              (Json{{"id", 11}, {"name", "ann1"}, {"displayName", "Ann One"}}));
    EXPECT_EQ(app->GetSavedCredentials(), remembered("ann@example.test", "hunter2-secret"));
    auto stored = storedCredentials();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->first, "ann@example.test");
    // The password value is binary and not empty, yet the scan below must not find the plain
    // password in any stored file.
    EXPECT_FALSE(stored->second.empty());
    EXPECT_EQ(everythingStoredUnder(home.path()).find("hunter2-secret"), std::string::npos);
    EXPECT_EQ(window.count("reload"), 1u);

    // Selecting a linked account reloads the window. An unknown id returns false and leaves both
    // the selection and the reload count as they were.
    EXPECT_TRUE(app->SelectAccount(13));
    EXPECT_EQ(app->GetSelectedAccount()["name"], "ann3");
    EXPECT_EQ(window.count("reload"), 2u);
    EXPECT_FALSE(app->SelectAccount(99));
    EXPECT_EQ(app->GetSelectedAccount()["name"], "ann3");
    EXPECT_EQ(window.count("reload"), 2u);

    // A later sign-in without accounts leaves no choice from the earlier list.
    api.answer(200, R"({"success":true,"accounts":[]})");
    // Replacing the list with an empty one must also drop the earlier selection of id 13.
    ASSERT_EQ(app->Login("ann@example.test", "hunter2-secret", "", true).at("status"), "success");
    EXPECT_TRUE(app->GetLinkedAccounts().empty());
    EXPECT_EQ(app->GetSelectedAccount(), Json(nullptr));
}

// The session cookie set by the sign-in answer lives in the app's cookie jar. The test sends its
// own request through that jar to the fake's cookie endpoint, whose body shows which cookies
// arrived.
TEST(SignIn, SessionCookiesReachLaterRequestsUntilSignOut) {
    testing_support::IsolatedHome home;
    FakeWebApi api;
    api.answer(200, kThreeAccounts, "halvora_session=s3cr3t; Path=/; HttpOnly");
    RecordingWindow window;
    auto app = api.newApp();
    app->useWindow(window.window());
    ASSERT_EQ(app->Login("ann@example.test", "pw", "", true).at("status"), "success");

    auto cookies = [&] {
        auto request = net::newRequest("GET", api.url("/api/cookies"));
        request->jar = &app->cookieJar();
        return net::send(*request)->body;
    };
    EXPECT_EQ(cookies(), "halvora_session=s3cr3t");

    // Sign-out clears and saves empty credentials, reloads the window and empties the jar without
    // contacting the server, but keeps the linked accounts.
    app->Logout();
    EXPECT_FALSE(app->loggedIn());
    EXPECT_EQ(app->GetSavedCredentials(), remembered("", ""));
    EXPECT_EQ(storedCredentials(), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(window.operations().back(), "reload");
    EXPECT_EQ(cookies(), "");
    // The account list stays until the next sign-in replaces it.
    EXPECT_EQ(app->GetLinkedAccounts().size(), 3u);
    EXPECT_EQ(api.seen().size(), 1u);  // signing out sent nothing
}

// autoLogin accepts any 200 with a readable sign-in record, even one with "success":false, and
// rejects non-JSON bodies and other statuses. It only fills the linked accounts: it does not sign
// in, does not touch the credentials and does not reload the window.
TEST(SignIn, AutoLoginAcceptsOnlyAReadableSignInRecord) {
    struct Row {
        int status;
        const char* body;
        bool accepted;
    } rows[] = {
        {200, kThreeAccounts, true},
        {200, R"({"success":false,"accounts":[{"id":5,"name":"e","displayName":"E"}]})", true},
        {200, "not json", false},
        {401, R"({"error":"Wrong password","code":"invalid_credentials"})", false},
        {500, kThreeAccounts, false},
    };
    FakeWebApi api;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        api.answer(row.status, row.body);
        RecordingWindow window;
        auto app = api.newApp();
        app->useWindow(window.window());
        app->rememberCredentials("ann@example.test", "pw");
        EXPECT_EQ(app->autoLogin(), row.accepted);
        EXPECT_EQ(app->GetLinkedAccounts().empty(), !row.accepted);
        // autoLogin itself changes nothing else.
        EXPECT_FALSE(app->loggedIn());
        EXPECT_EQ(app->GetSavedCredentials(), remembered("ann@example.test", "pw"));
        EXPECT_TRUE(window.operations().empty());
    }
}

// Startup with both remembered values signs in in the background. The single reload marks the end
// of that, and the single request carries the auto sign-in header.
TEST(SignIn, StartupSignsInWithRememberedCredentials) {
    testing_support::IsolatedHome home;
    testing_support::TempDir games;
    FakeWebApi api;
    api.answer(200, kThreeAccounts);
    RecordingWindow window;
    auto app = api.newApp({.gamePath = games.path()});
    app->rememberCredentials("ann@example.test", "pw");
    app->startup(window.window());

    ASSERT_TRUE(waitUntil([&] { return window.count("reload") == 1; }, std::chrono::seconds(10)));
    EXPECT_TRUE(app->loggedIn());
    EXPECT_EQ(app->GetSelectedAccount()["id"], 11);
    EXPECT_EQ(app->GetSavedCredentials(), remembered("ann@example.test", "pw"));
    ASSERT_EQ(api.seen().size(), 1u);
    EXPECT_EQ(api.seen()[0].headers.find("X-Launcher-Auto-Login")->second, "true");
}

TEST(SignIn, FailedAutomaticSignInForgetsTheCredentials) {
    testing_support::IsolatedHome home;
    testing_support::TempDir games;
    std::string down = "http://127.0.0.1:" + std::to_string(testing_support::freePort());
    config::Config config = config::Load();
    // Every address points at the same closed port, so no part of the sign-in can reach a server.
    config.BaseURL = config.IPv4EchoURL = config.IPv6EchoURL = down;
    auto app = NewApp({.config = config, .gamePath = games.path()});
    app->rememberCredentials("ann@example.test", "pw");
    // The credentials are saved first, so clearing them after the failure has to overwrite what is
    // stored.
    app->saveConfig();
    RecordingWindow window;
    app->startup(window.window());

    // A failed automatic sign-in still reloads the window once, and then both the memory and the
    // registry hold empty credentials.
    ASSERT_TRUE(waitUntil([&] { return window.count("reload") == 1; }, std::chrono::seconds(10)));
    EXPECT_FALSE(app->loggedIn());
    EXPECT_EQ(app->GetSavedCredentials(), remembered("", ""));
    EXPECT_EQ(storedCredentials(), std::make_pair(std::string(), std::string()));

    // The next start finds nothing to sign in with and sends nothing.
    auto next = NewApp();
    // A fresh app loading the saved settings finds the empty credentials.
    next->loadConfig();
    EXPECT_EQ(next->GetSavedCredentials(), remembered("", ""));
}

TEST(SignIn, OnlyOneRememberedCredentialStartsNoSignIn) {
    testing_support::IsolatedHome home;
    testing_support::TempDir games;
    FakeWebApi api;
    RecordingWindow window;
    auto app = api.newApp({.gamePath = games.path()});
    // An empty password makes startup skip the sign-in entirely.
    app->rememberCredentials("ann@example.test", "");
    app->startup(window.window());
    // The 300 ms wait gives any background sign-in time to reach the fake before the checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(api.seen().empty());
    EXPECT_TRUE(window.operations().empty());
    EXPECT_EQ(app->GetSavedCredentials(), remembered("ann@example.test", ""));
}

// boundMethods maps each name to a function taking a JSON array of arguments. A string where
// SelectAccount needs a numeric id is refused as an error rather than converted, and Logout
// answers null.
TEST(SignIn, MethodsAreBoundForThePage) {
    testing_support::IsolatedHome home;
    FakeWebApi api;
    api.answer(200, kThreeAccounts);
    auto app = api.newApp();
    shell::BoundMethods bound = boundMethods(*app);
    auto call = [&](const std::string& name, Json args) {
        auto result = bound.at(name)(args);
        EXPECT_TRUE(result.ok()) << name << ": " << result.error();
        return result.ok() ? *result : Json();
    };
    EXPECT_EQ(call("GetSelectedAccount", Json::array()), Json(nullptr));
    EXPECT_EQ(call("Login", {"ann@example.test", "pw", "", true}),
              (Json{{"status", "success"}, {"message", "Login successful"}}));
    EXPECT_EQ(call("GetSavedCredentials", Json::array()),
              (Json{{"email", "ann@example.test"}, {"password", "pw"}}));
    EXPECT_EQ(call("GetLinkedAccounts", Json::array()).size(), 3u);
    EXPECT_EQ(call("SelectAccount", {12}), Json(true));
    EXPECT_EQ(call("GetSelectedAccount", Json::array())["id"], 12);
    EXPECT_FALSE(bound.at("SelectAccount")(Json{"12"}).ok());  // an id must be a number
    EXPECT_EQ(call("Logout", Json::array()), Json(nullptr));
    EXPECT_FALSE(app->loggedIn());
}
