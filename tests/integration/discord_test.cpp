/*
 * Drives App::DiscordLogin through its local callback port with plain HTTP requests, and
 * App::loginWithDiscordToken against a FakeWebApi. PendingLogin starts the login on its own
 * thread, reads the start address the App records as opened in the RecordingWindow, then plays the
 * browser: start() visits that address and keeps the cookie it sets, and get() sends later
 * requests with that cookie. The tests check which callbacks the port accepts or refuses, what the
 * future returns, what the fake API received and when the port stops listening. The
 * DiscordExchange tests call the token exchange directly to see how each server answer becomes an
 * outcome, an account list and a reload.
 */
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "app/app.hpp"
#include "testlib/fake_web_api.hpp"
#include "testlib/recording_window.hpp"
#include "testlib/test_support.hpp"

using app::App;
using support::Json;
using testing_support::FakeWebApi;
using testing_support::RecordingWindow;
using testing_support::waitUntil;
using Outcome = std::map<std::string, std::string>;
using namespace std::chrono_literals;

namespace {

// A DiscordLogin call running on its own thread, with the port it opened, and
// the browser it opened: start() visits the start address, after which get()
// sends the cookie that visit set. The window outlives the App, whose
// background tasks may still use it.
struct PendingLogin {
    // Held by reference: the test owns the window and must keep it alive for as long as the App
    // and its background tasks run.
    RecordingWindow& window;
    std::future<Outcome> result;
    std::string startTarget;  // the start address's path and query
    std::string cookie;       // "name=value" once start() got it
    int port = 0;

    PendingLogin(App& app, RecordingWindow& shown) : window(shown) {
        app.useWindow(window.window());
        // The launch::async policy runs DiscordLogin on a separate thread, so the constructor can
        // go on while the login waits for a callback; app is captured by reference, so it must
        // outlive the future.
        result = std::async(std::launch::async, [&app] { return app.DiscordLogin(); });
        // Waits up to 5 s for an "open" or a reload. If neither comes, opened() stays empty, the
        // regex below fails and port stays 0, which the tests assert on.
        waitUntil([this] { return window.count("reload") > 0 || !opened().empty(); }, 5s);
        std::smatch match;
        std::string address = opened();
        if (std::regex_match(
                address, match,
                std::regex(R"(http://127\.0\.0\.1:(\d+)(/start\?key=[0-9a-f]{32}))"))) {
            port = std::stoi(match[1]);
            startTarget = match[2];
        }
    }
    std::string opened() const {
        // Returns what follows "open " in the first such recorded operation, or "" when there is
        // none.
        for (const std::string& op : window.operations()) {
            if (op.rfind("open ", 0) == 0) return op.substr(5);
        }
        return "";
    }
    // What the browser does first; the answer sends it on to the web site.
    httplib::Result start() {
        auto answer = get(startTarget);
        if (answer) {
            // Keeps only the name=value part before the first ';', dropping attributes such as
            // Path and HttpOnly; with no Set-Cookie header, cookie stays empty and later requests
            // carry no Cookie.
            std::string set = answer->get_header_value("Set-Cookie");
            cookie = set.substr(0, set.find(';'));
        }
        return answer;
    }
    // Before start() the cookie is empty, so this sends no Cookie header at all.
    httplib::Result get(const std::string& target) const { return fetch(port, target, cookie); }
    // A GET of `target` on `port`, with `cookie` among others when not empty.
    static httplib::Result fetch(int port, const std::string& target, const std::string& cookie) {
        httplib::Client client("127.0.0.1", port);
        // A 1 s connection limit keeps a port that has closed from stalling a test.
        client.set_connection_timeout(1, 0);
        httplib::Headers headers;
        // An unrelated cookie comes first, so the port has to pick its own cookie out of several.
        if (!cookie.empty()) headers.emplace("Cookie", "other=1; " + cookie);
        return client.Get(target.c_str(), headers);
    }
    bool listening() const {
        httplib::Client client("127.0.0.1", port);
        // A 200 ms probe: any answer, even a 404, counts as listening; only a failed request
        // counts as closed.
        client.set_connection_timeout(0, 200000);
        return static_cast<bool>(client.Get("/"));
    }
};

// Milliseconds from now until the port stops accepting connections (capped at 10 s).
long msUntilClosed(const PendingLogin& login) {
    auto begin = std::chrono::steady_clock::now();
    // Returns once the port refuses a connection or after 10 s, so the result is a little over
    // 10000 ms at most.
    waitUntil([&login] { return !login.listening(); }, 10s);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 begin)
        .count();
}

}  // namespace

TEST(DiscordLogin, IncompleteCallbackKeepsWaitingAndALaterOneSignsIn) {
    testing_support::IsolatedHome home;
    FakeWebApi api;
    RecordingWindow window;
    auto app = api.newApp();
    PendingLogin login(*app, window);
    ASSERT_NE(login.port, 0) << login.opened();
    auto started = login.start();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, 302);
    // The start address redirects to the web API's Discord page and passes the local port along,
    // so the site can send the browser back to it.
    EXPECT_EQ(started->get_header_value("Location"),
              api.url("/auth/discord?launcher_port=") + std::to_string(login.port));
    // The cookie is limited to the /callback path and marked HttpOnly.
    EXPECT_NE(started->get_header_value("Set-Cookie").find("; Path=/callback;"), std::string::npos);
    EXPECT_NE(started->get_header_value("Set-Cookie").find("HttpOnly"), std::string::npos);

    // A callback with no token gets a 200 failure page, yet the login keeps waiting, as the 300 ms
    // timeout on the future shows below.
    auto missing = login.get("/callback?email=ann%40example.test");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 200);
    EXPECT_EQ(missing->body, "Login failed. Invalid token or email.");
    EXPECT_EQ(missing->get_header_value("Content-Type"), "text/html; charset=utf-8");
    auto elsewhere = login.get("/other?token=t&email=e");
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->status, 404);
    EXPECT_EQ(login.result.wait_for(300ms), std::future_status::timeout);

    // The first value of each parameter counts.
    auto complete = login.get("/callback?token=tok1&token=tok2&email=ann%40example.test&email=x");
    ASSERT_TRUE(complete);
    EXPECT_NE(complete->body.find("Login Successful"), std::string::npos);
    ASSERT_EQ(login.result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(login.result.get(), (Outcome{{"status", "success"}}));

    // Exactly one request reached the fake API; its JSON carries the first token, the
    // percent-decoded email and an ip field, and no X-Launcher-Signature header.
    auto seen = api.seen();
    ASSERT_EQ(seen.size(), 1u);
    auto body = support::parseJson(seen[0].body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["token"], "tok1");
    EXPECT_EQ((*body)["email"], "ann@example.test");
    EXPECT_EQ((*body)["ip"], "198.51.100.4");
    EXPECT_EQ(seen[0].headers.count("X-Launcher-Signature"), 0u);
    EXPECT_TRUE(app->loggedIn());
    EXPECT_EQ(app->GetSavedCredentials(),
              (Outcome{{"email", "ann@example.test"}, {"password", ""}}));
    // After the exchange the App is logged in, keeps the email with an empty password, selects an
    // account and reloads the window once.
    EXPECT_EQ(app->GetSelectedAccount()["name"], "five");
    EXPECT_EQ(window.count("reload"), 1u);
}

// Any local program can reach the port: a callback counts only from the
// browser that visited the start address, once, and that address works once.
TEST(DiscordLogin, OnlyTheBrowserTheSignInStartedInCanEndIt) {
    FakeWebApi api;
    RecordingWindow window;
    auto app = api.newApp();
    PendingLogin login(*app, window);
    ASSERT_NE(login.port, 0) << login.opened();
    // A well-formed callback sent without the browser's cookie.
    const std::string forged = "/callback?token=theirs&email=mallory%40example.test";
    // Refused even before the start address has been visited.
    EXPECT_EQ(login.get(forged)->status, 403) << "before the start";
    // A key that was never issued, 32 zeros, does not open the start address.
    EXPECT_EQ(login.get("/start?key=" + std::string(32, '0'))->status, 403);
    ASSERT_EQ(login.start()->status, 302);
    EXPECT_EQ(login.get(login.startTarget)->status, 403) << "the start address is used once";

    // Another program, with a cookie of its own making or none.
    std::string made = login.cookie.substr(0, login.cookie.find('=') + 1) + std::string(32, 'f');
    EXPECT_EQ(PendingLogin::fetch(login.port, forged, made)->status, 403);
    // With no cookie, even an error callback is refused, so it cannot end the wait.
    EXPECT_EQ(PendingLogin::fetch(login.port, "/callback?error=forged", "")->status, 403);
    EXPECT_EQ(login.result.wait_for(300ms), std::future_status::timeout);
    EXPECT_TRUE(api.seen().empty());

    auto own = login.get("/callback?token=ours&email=ann%40example.test");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
    ASSERT_EQ(login.result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(login.result.get(), (Outcome{{"status", "success"}}));
    // Once a callback has been accepted, the same cookie opens nothing further.
    EXPECT_EQ(login.get(forged)->status, 403) << "the cookie's key is used once";
    ASSERT_EQ(api.seen().size(), 1u);
    EXPECT_EQ(support::parseJson(api.seen()[0].body).value()["token"], "ours");
}

// The error parameter alone decides the outcome here: token and email are present but never sent
// to the API.
TEST(DiscordLogin, ErrorParameterEndsTheWaitAndIsShownAsText) {
    FakeWebApi api;
    RecordingWindow window;
    auto app = api.newApp();
    PendingLogin login(*app, window);
    ASSERT_EQ(login.start()->status, 302);
    // The error value percent-decodes to "<b>denied</b>"; the page must show it escaped while the
    // outcome message keeps it raw.
    auto page = login.get("/callback?error=%3Cb%3Edenied%3C%2Fb%3E&token=t&email=e");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("Login Failed"), std::string::npos);
    EXPECT_NE(page->body.find("&lt;b&gt;denied&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(page->body.find("<b>denied"), std::string::npos);
    ASSERT_EQ(login.result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(login.result.get(), (Outcome{{"status", "error"}, {"message", "<b>denied</b>"}}));
    EXPECT_TRUE(api.seen().empty());
    EXPECT_FALSE(app->loggedIn());
}

TEST(DiscordLogin, SurplusCallbacksDoNotHoldUpTheShutDown) {
    FakeWebApi api;
    RecordingWindow window;
    auto app = api.newApp();
    PendingLogin login(*app, window);
    ASSERT_EQ(login.start()->status, 302);
    std::vector<std::future<httplib::Result>> callbacks;
    for (int i = 0; i < 3; ++i) {
        // All three callbacks use the same cookie and race each other on separate threads.
        callbacks.push_back(std::async(std::launch::async, [&login, i] {
            return login.get("/callback?token=t" + std::to_string(i) + "&email=e%40x.test");
        }));
    }
    std::multiset<int> statuses;
    for (auto& callback : callbacks) {
        auto answer = callback.get();
        ASSERT_TRUE(answer);
        statuses.insert(answer->status);
    }
    // The first is taken; the others find the key used.
    EXPECT_EQ(statuses, (std::multiset<int>{200, 403, 403}));
    ASSERT_EQ(login.result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(login.result.get(), (Outcome{{"status", "success"}}));
    EXPECT_EQ(api.seen().size(), 1u);
    // The port still closes within 4 s even though surplus callbacks arrived.
    EXPECT_LT(msUntilClosed(login), 4000);
}

TEST(DiscordLogin, TimesOutAndClosesThePortAboutTwoSecondsLater) {
    FakeWebApi api;
    RecordingWindow window;
    // A 300 ms wait limit lets the timeout come quickly.
    auto app = api.newApp({.discordWaitLimit = 300ms});
    PendingLogin login(*app, window);
    ASSERT_EQ(login.result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(login.result.get(), (Outcome{{"status", "error"}, {"message", "Login timeout"}}));
    long closedAfter = msUntilClosed(login);
    // The port closes between 1.5 s and 3.5 s after the login returned, i.e. about two seconds
    // later.
    EXPECT_GT(closedAfter, 1500);
    EXPECT_LT(closedAfter, 3500);
    EXPECT_TRUE(api.seen().empty());
}

TEST(DiscordExchange, AnswerTable) {
    struct Row {
        int status;
        const char* body;
        Outcome outcome;
        std::vector<std::string> names;  // linked accounts afterwards
    } rows[] = {
        {502,
         "<html>Bad Gateway</html>",
         {{"status", "error"}, {"message", "Invalid server response"}},
         {"old"}},
        {401,
         R"({"error":"Token expired"})",
         {{"status", "error"}, {"message", "Token expired"}},
         {"old"}},
        {401, "{}", {{"status", "error"}, {"message", "Login failed"}}, {"old"}},
        {403, R"({"error":7})", {{"status", "error"}, {"message", "Login failed"}}, {"old"}},
        // A refusal always says something.
        {401, R"({"error":""})", {{"status", "error"}, {"message", "Login failed"}}, {"old"}},
        // Only objects with members of the right types count, in order; a fraction is cut off.
        {200,
         R"({"accounts":[7,{"id":2.9,"name":"b","displayName":"B"},null,"x",)"
         R"({"id":"3","name":"bad"},{"id":4,"name":["bad"]},{"id":5,"name":"c","displayName":"C"}]})",
         {{"status", "success"}},
         {"b", "c"}},
        {200, R"({"accounts":"none"})", {{"status", "success"}}, {"old"}},
    };
    FakeWebApi api;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.status) + " " + row.body);
        // Sets what the fake API answers to the exchange for this row.
        api.answer(row.status, row.body);
        RecordingWindow window;
        auto app = api.newApp();
        app->useWindow(window.window());
        // Seeds one linked account "old", so rows that do not replace the list must still show it.
        app->replaceAccounts({{1, "old", "Old"}});

        EXPECT_EQ(app->loginWithDiscordToken("tok", "ann@example.test"), row.outcome);
        std::vector<std::string> names;
        for (const model::Account& account : app->GetLinkedAccounts())
            names.push_back(account.Name);
        EXPECT_EQ(names, row.names);
        bool success = row.outcome.at("status") == "success";
        EXPECT_EQ(app->loggedIn(), success);
        // Only a success reloads the window, and it does so once.
        EXPECT_EQ(window.count("reload"), success ? 1u : 0u);
        if (success) {
            // The first account of the new list is selected, e.g. "b" for the mixed row and "old"
            // when accounts is not an array.
            EXPECT_EQ(app->GetSelectedAccount()["name"], row.names.front());
        }
    }
}

TEST(DiscordExchange, SuccessStartsTheClientCheckBeforeTheReload) {
    FakeWebApi api;
    RecordingWindow window;
    auto app = api.newApp();
    app->useWindow(window.window());
    std::atomic<int> checkingAtReload{-1};
    // Records whether the client check is running at the moment of the reload; -1 means no reload
    // happened.
    window.onReload([&] { checkingAtReload = app->clientCheckRunning() ? 1 : 0; });
    EXPECT_EQ(app->loginWithDiscordToken("tok", "ann@example.test"),
              (Outcome{{"status", "success"}}));
    EXPECT_EQ(checkingAtReload.load(), 1);
    // The check then runs to its end (the stand-in has no manifest) and releases its guard.
    EXPECT_TRUE(waitUntil([&] { return !app->clientCheckRunning(); }, 10s));
}

TEST(DiscordExchange, NoAnswerIsServerUnreachable) {
    config::Config config = config::Load();
    // A free port with nothing listening, and every URL points there, so no request gets an
    // answer.
    config.BaseURL = "http://127.0.0.1:" + std::to_string(testing_support::freePort());
    config.IPv4EchoURL = config.BaseURL;
    config.IPv6EchoURL = config.BaseURL;
    auto app = app::NewApp({.config = config});
    EXPECT_EQ(app->loginWithDiscordToken("tok", "a@b.test"),
              (Outcome{{"status", "error"}, {"message", "Server unreachable"}}));
}
