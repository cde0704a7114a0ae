#include <gtest/gtest.h>

#include <regex>

#include "testlib/launcher.hpp"
#include "testlib/raw_tcp.hpp"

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

// Pages, calls and events need the token; the files behind the pages are the
// same for everyone and need none. Every request must name the server itself
// and come from no other site.
TEST_F(ShellBrowser, PagesCallsAndEventsNeedTheTokenAndEveryRequestALocalHost) {
    httplib::Client bare("127.0.0.1", launcher.port);
    bare.set_read_timeout(2, 0);
    std::string own = "127.0.0.1:" + std::to_string(launcher.port);
    const httplib::Headers none, token{{"X-Shell-Token", launcher.token}},
        wrong{{"X-Shell-Token", std::string(32, '0')}};
    struct Case {
        std::string target;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"/", none, 403},
        {"/index.html", none, 403},
        {"/__shell/events", none, 403},
        {"/", wrong, 403},
        {"/?token=" + std::string(32, '0'), none, 403},
        {"/__shell/events?token=" + launcher.token, none, 403},
        {"/index.html?token=" + launcher.token, none, 200},
        {"/static/img/logo.png", none, 200},
        {"/static/img/logo.png", {{"Host", "evil.example"}}, 403},
        {"/nothing", none, 404},
        {"/", {{"X-Shell-Token", launcher.token}, {"Host", "evil.example"}}, 403},
        // A different port in Host is foreign too (a page of another local site).
        {"/", {{"X-Shell-Token", launcher.token}, {"Host", "127.0.0.1:1"}}, 403},
        {"/",
         {{"X-Shell-Token", launcher.token},
          {"Host", "localhost:" + std::to_string(launcher.port)}},
         200},
    };
    for (const Case& c : cases) {
        auto answer = bare.Get(c.target, c.headers);
        ASSERT_TRUE(answer) << c.target;
        EXPECT_EQ(answer->status, c.status) << c.target;
        EXPECT_EQ(answer->get_header_value("X-Frame-Options"), "DENY") << c.target;
    }
    const std::string call = R"({"method":"GetVersion","args":[]})";
    EXPECT_EQ(bare.Post("/__shell/call", call, "application/json")->status, 403);
    EXPECT_EQ(bare.Post("/__shell/call?token=" + launcher.token, call, "application/json")->status,
              403);
    // A page of another origin is refused even with the token.
    for (const char* origin : {"http://evil.example", "null", "http://localhost:1"}) {
        httplib::Headers headers{{"X-Shell-Token", launcher.token}, {"Origin", origin}};
        EXPECT_EQ(bare.Post("/__shell/call", headers, call, "application/json")->status, 403)
            << origin;
    }
    httplib::Headers ownOrigin{{"X-Shell-Token", launcher.token}, {"Origin", "http://" + own}};
    EXPECT_EQ(bare.Post("/__shell/call", ownOrigin, call, "application/json")->status, 200);
}

// A reload asks again with the tag it holds: an embedded file that did not
// change comes back as 304 without its bytes; the page itself is always sent.
TEST_F(ShellBrowser, EmbeddedFilesAreRevalidatedByTheirTag) {
    httplib::Client bare("127.0.0.1", launcher.port);
    httplib::Headers token{{"X-Shell-Token", launcher.token}};
    auto first = bare.Get("/static/css/pages.css", token);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    std::string tag = first->get_header_value("ETag");
    ASSERT_FALSE(tag.empty());
    EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache");

    struct Case {
        const char* path;
        std::string held;
        int status;
    } cases[] = {
        {"/static/css/pages.css", tag, 304},
        {"/static/css/pages.css", "\"other\"", 200},
        {"/static/img/logo.png", tag, 200},
        {"/", tag, 200},
    };
    for (const auto& c : cases) {
        httplib::Headers headers = token;
        headers.emplace("If-None-Match", c.held);
        auto again = bare.Get(c.path, headers);
        ASSERT_TRUE(again) << c.path;
        EXPECT_EQ(again->status, c.status) << c.path << " " << c.held;
        EXPECT_EQ(again->body.empty(), c.status == 304) << c.path;
    }
}

// The token never travels in a cookie (cookies of 127.0.0.1 reach every port
// of it): none is set, and one that holds the token opens nothing. The page
// gets the token in its bridge, and a ticket for its reload that works once.
TEST_F(ShellBrowser, TheTokenTravelsInThePageAndHeadersNeverInACookie) {
    httplib::Client bare("127.0.0.1", launcher.port);
    auto first = bare.Get("/?token=" + launcher.token);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_FALSE(first->has_header("Set-Cookie"));
    EXPECT_EQ(first->get_header_value("Cache-Control"), "no-store");
    // The bridge, with the bound methods' names, stands at the start of the head.
    EXPECT_EQ(first->body.find("<head><script>(() => {"), first->body.find("<head>"));
    auto bridgeEnd = first->body.find("</script>");
    EXPECT_LT(first->body.find("\"GetVersion\""), bridgeEnd);
    std::smatch state;
    const std::regex pageState(
        R"re(const page = \{"notice":"","reloads":0,"ticket":"([0-9a-f]{32})","token":"([0-9a-f]{32})"\};)re");
    ASSERT_TRUE(std::regex_search(first->body, state, pageState));
    EXPECT_EQ(state[2], launcher.token);
    std::string ticket = state[1];

    for (const std::string& cookie :
         {"halvora_shell=" + launcher.token, "X-Shell-Token=" + launcher.token}) {
        httplib::Headers headers{{"Cookie", cookie}};
        EXPECT_EQ(bare.Get("/", headers)->status, 403) << cookie;
        EXPECT_EQ(bare.Get("/__shell/events", headers)->status, 403) << cookie;
        EXPECT_EQ(bare.Post("/__shell/call", headers, R"({"method":"GetSavedCredentials"})",
                            "application/json")
                      ->status,
                  403)
            << cookie;
    }
    EXPECT_EQ(bare.Get("/?ticket=" + ticket)->status, 200);
    EXPECT_EQ(bare.Get("/?ticket=" + ticket)->status, 403) << "a ticket opens the page once";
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
    EXPECT_NE(page().find("const page = {\"notice\":\"\",\"reloads\":0,"), std::string::npos);
    launcher.call("Logout");  // asks for a reload
    EXPECT_NE(page().find("const page = {\"notice\":\"\",\"reloads\":1,"), std::string::npos);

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

// A client that sends header lines without end gets 431 once its head passes
// 16 KiB, whether or not it shows the token; the server keeps none of it.
TEST_F(ShellBrowser, AnEndlessHeadIsRefusedAtItsCap) {
    platform::OwnedSocket socket = connectLoopback(launcher.port);
    ASSERT_TRUE(socket.valid());
    std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
    std::string start = "GET / HTTP/1.1\r\nX-Shell-Token: " + launcher.token + "\r\n";
    (void)platform::sendAll(socket.get(), start);
    // Far more than any buffer between the two ends takes, unless the server stops reading.
    for (size_t sent = 0; sent < (256u << 20); sent += line.size()) {
        if (!platform::sendAll(socket.get(), line, 10000)) break;
    }
    char answer[64] = {};
    auto got = platform::receiveSome(socket.get(), answer, sizeof answer - 1, 10000);
    ASSERT_TRUE(got && *got > 0);
    EXPECT_EQ(std::string(answer).substr(0, 45), "HTTP/1.1 431 Request Header Fields Too Large\r");
}

// The head has 5 seconds in all, however its bytes trickle in.
TEST_F(ShellBrowser, ATrickledHeadIsCutOffAfterFiveSeconds) {
    TricklingClient slow(launcher.port, "GET / HTTP/1.1\r\nX-Slow: ", 100ms);
    EXPECT_FALSE(slow.closedByPeer(4s));
    EXPECT_TRUE(slow.closedByPeer(4s));
#ifndef _WIN32
    // The connection closes with the client's last bytes unread, which resets
    // it; Windows drops the answer that the reset overtakes.
    EXPECT_EQ(slow.received().substr(0, 29), "HTTP/1.1 408 Request Timeout\r");
#endif
}

// Strangers that trickle their heads, more of them than connections without
// the token are served at once, and pages that hold event streams open, more
// of them than a pool of threads would have, keep no call waiting.
TEST_F(ShellBrowser, TricklingStrangersAndOpenStreamsKeepNoCallWaiting) {
    std::vector<std::unique_ptr<TricklingClient>> strangers;
    for (int i = 0; i < 40; ++i) {
        strangers.push_back(
            std::make_unique<TricklingClient>(launcher.port, "GET / HTTP/1.1\r\nX: ", 1s));
    }
    std::vector<std::unique_ptr<EventStream>> streams;
    for (int i = 0; i < 24; ++i) {
        streams.push_back(std::make_unique<EventStream>(launcher.port, launcher.token));
        ASSERT_TRUE(streams.back()->waitConnected(5s)) << i;
    }
    auto client = launcher.client();
    client.set_read_timeout(3, 0);
    auto answer =
        client.Post("/__shell/call", R"({"method":"GetVersion","args":[]})", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, R"({"result":"1.1.5"})");
    EXPECT_TRUE(streams.back()->waitConnected(0s));
}
