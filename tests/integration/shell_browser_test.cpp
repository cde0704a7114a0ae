#include <gtest/gtest.h>

#include "testlib/launcher.hpp"

using namespace testing_support;
using namespace std::chrono_literals;

class ShellBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(waitForInstancePortFree(10s));
        launcher = BrowserLauncher::start(launcherEnvironment(home.path()));
        ASSERT_GT(launcher.port, 0) << launcher.process->errorOutput();
    }
    TempDir home;
    BrowserLauncher launcher;
};

TEST_F(ShellBrowser, EveryPathNeedsTheTokenAndALocalHost) {
    httplib::Client bare("127.0.0.1", launcher.port);
    for (const char* path :
         {"/", "/index.html", "/static/img/logo.png", "/__shell/events", "/nothing"}) {
        auto answer = bare.Get(path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 403) << path;
        answer = bare.Get(path, {{"X-Shell-Token", std::string(32, '0')}});
        EXPECT_EQ(answer->status, 403) << path;
        answer = bare.Get(path, {{"X-Shell-Token", launcher.token}, {"Host", "evil.example"}});
        EXPECT_EQ(answer->status, 403) << path;
    }
    auto call =
        bare.Post("/__shell/call", R"({"method":"GetVersion","args":[]})", "application/json");
    EXPECT_EQ(call->status, 403);

    // A different port in Host is foreign too (a page of another local site).
    auto otherPort = bare.Get("/", {{"X-Shell-Token", launcher.token},
                                    {"Host", "127.0.0.1:" + std::to_string(launcher.port + 1)}});
    EXPECT_EQ(otherPort->status, 403);
    auto byLocalhost = bare.Get("/", {{"X-Shell-Token", launcher.token},
                                      {"Host", "localhost:" + std::to_string(launcher.port)}});
    EXPECT_EQ(byLocalhost->status, 200);
    EXPECT_EQ(byLocalhost->get_header_value("X-Frame-Options"), "DENY");

    // A page of another origin is refused even with the token (a cookie it got sent along).
    std::string own = "127.0.0.1:" + std::to_string(launcher.port);
    for (const char* origin : {"http://evil.example", "null", "http://localhost:1"}) {
        auto foreign =
            bare.Post("/__shell/call", {{"X-Shell-Token", launcher.token}, {"Origin", origin}},
                      R"({"method":"GetVersion","args":[]})", "application/json");
        EXPECT_EQ(foreign->status, 403) << origin;
    }
    auto ownOrigin =
        bare.Post("/__shell/call", {{"X-Shell-Token", launcher.token}, {"Origin", "http://" + own}},
                  R"({"method":"GetVersion","args":[]})", "application/json");
    EXPECT_EQ(ownOrigin->status, 200);
}

TEST_F(ShellBrowser, QueryTokenSetsAStrictHttpOnlyCookie) {
    httplib::Client bare("127.0.0.1", launcher.port);
    auto first = bare.Get("/?token=" + launcher.token);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    std::string cookie = first->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    // The page carries the bridge, with the bound methods' names, at the start of its head.
    EXPECT_EQ(first->body.find("<head><script>(() => {"), first->body.find("<head>"));
    auto bridgeEnd = first->body.find("</script>");
    EXPECT_LT(first->body.find("\"GetVersion\""), bridgeEnd);

    std::string pair = cookie.substr(0, cookie.find(';'));
    auto again = bare.Get("/static/img/logo.png", {{"Cookie", pair}});
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(again->get_header_value("Content-Type"), "image/png");
}

TEST_F(ShellBrowser, CallsAnswerResultsAndRejectWhatDoesNotFit) {
    auto [status, body] = launcher.call("GetVersion");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, (support::Json{{"result", "1.1.5"}}));

    std::tie(status, body) = launcher.call("GetStatus");
    EXPECT_EQ(body["result"]["status"], "Waiting for login......");

    EXPECT_EQ(launcher.call("NoSuchMethod").first, 404);
    EXPECT_EQ(launcher.call("SetTheme", {1}).first, 400);
    EXPECT_EQ(launcher.call("GetVersion", {1, 2}).first, 400);
    auto client = launcher.client();
    EXPECT_EQ(client.Post("/__shell/call", "not json", "application/json")->status, 400);
    EXPECT_EQ(client.Post("/__shell/call", R"({"args":[]})", "application/json")->status, 400);
    EXPECT_EQ(client.Get("/missing.txt")->status, 404);
}

TEST_F(ShellBrowser, WindowOperationsArriveOnTheEventStream) {
    EventStream events(launcher.port, launcher.token);
    ASSERT_TRUE(events.waitConnected(5s));
    auto op = [](const char* name) {
        return [name](const support::Json& payload) {
            return payload == support::Json{{"op", name}};
        };
    };
    launcher.call("MinimizeWindow");
    EXPECT_TRUE(events.waitFor("shell:window", op("minimise"), 5s));
    launcher.call("CloseWindow");
    EXPECT_TRUE(events.waitFor("shell:window", op("hide"), 5s));
    launcher.call("AppReady");
    EXPECT_TRUE(events.waitFor("shell:window", op("show"), 5s));
    EXPECT_TRUE(launcher.process->running());
}

// A reload asked for while a page was loading, before its event stream was
// open, reaches the page when the stream opens; a page served after it gets none.
TEST_F(ShellBrowser, AReloadMissedWhileLoadingArrivesWhenTheStreamOpens) {
    auto page = [&] {
        httplib::Client client("127.0.0.1", launcher.port);
        client.set_default_headers({{"X-Shell-Token", launcher.token}});
        auto answer = client.Get("/");
        return answer ? answer->body : std::string();
    };
    EXPECT_NE(page().find("'/__shell/events?reloads=0'"), std::string::npos);
    launcher.call("Logout");  // asks for a reload
    EXPECT_NE(page().find("'/__shell/events?reloads=1'"), std::string::npos);

    auto reload = [](const support::Json& payload) {
        return payload == support::Json{{"op", "reload"}};
    };
    EventStream stale(launcher.port, launcher.token, "/__shell/events?reloads=0");
    EXPECT_TRUE(stale.waitFor("shell:window", reload, 5s));
    EventStream current(launcher.port, launcher.token, "/__shell/events?reloads=1");
    ASSERT_TRUE(current.waitConnected(5s));
    launcher.call("MinimizeWindow");  // a later event, so the stream has been read past its start
    ASSERT_TRUE(current.waitFor(
        "shell:window", [](const support::Json& p) { return p["op"] == "minimise"; }, 5s));
    for (const auto& [name, payload] : current.events()) EXPECT_FALSE(reload(payload)) << name;
}
