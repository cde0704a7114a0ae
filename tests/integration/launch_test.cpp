#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

#include "app/app.hpp"
#include "app/signin/identity.hpp"
#include "handlers/session_table.hpp"
#include "net/http.hpp"
#include "testlib/http_server.hpp"
#include "testlib/log_text.hpp"
#include "testlib/pipe_client.hpp"
#include "testlib/recording_window.hpp"
#include "testlib/stderr_capture.hpp"
#include "testlib/test_support.hpp"

using app::signin::getHWID;
using testing_support::HttpServer;
using testing_support::IsolatedHome;
using testing_support::RecordingWindow;
using testing_support::ScopedEnv;
using testing_support::StderrCapture;
using testing_support::TempDir;
using testing_support::waitForLog;

namespace {

// Holds what the token route answers next; tests set it through answer() under mu_.
struct TokenReply {
    int status = 200;
    std::string body;
};

// A stand-in web API whose "/api/game/generate-token" answers `reply` and
// records what it was sent; "/login" sets a session cookie.
class LaunchActions : public ::testing::Test {
protected:
    void SetUp() override {
        // Gives a test a way to put a session cookie into the app's jar.
        server_.server().Post("/login", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "session=s1; Path=/; HttpOnly");
            res.set_content("{}", "application/json");
        });
        server_.server().Post("/api/game/generate-token",
                              [this](const httplib::Request& req, httplib::Response& res) {
                                  // Handlers run on server threads, so the recorded requests and
                                  // the reply are guarded by mu_.
                                  std::lock_guard lock(mu_);
                                  requests_.push_back(req);
                                  res.status = reply_.status;
                                  res.set_content(reply_.body, "application/json");
                              });
        server_.start();
        app_ = newApp(server_.url("/"));  // one trailing slash is dropped
        // A single account gives LaunchGame one to ask a token for; the tests expect its name
        // "Hero" in the request.
        app_->replaceAccounts({{7, "Hero", "The Hero"}});
    }
    // An App with the web API at `baseURL`, its game folder and window the fixture's.
    std::unique_ptr<app::App> newApp(const std::string& baseURL) {
        app::Options options{.gamePath = game_.path()};
        options.config.BaseURL = baseURL;
        auto app = app::NewApp(std::move(options));
        // Attaches the recording window, so events the App pushes can be read back by toasts().
        app->useWindow(window_.window());
        return app;
    }
    void answer(TokenReply reply) {
        std::lock_guard lock(mu_);
        reply_ = std::move(reply);
    }
    std::vector<httplib::Request> requests() {
        std::lock_guard lock(mu_);
        return requests_;
    }
    // Serialises each pushToast payload so it compares as text with toast().
    std::vector<std::string> toasts() {
        std::vector<std::string> out;
        for (const auto& event : window_.eventsNamed("pushToast")) {
            out.push_back(support::dumpJson(event.payload));
        }
        return out;
    }
    static std::string toast(const std::string& message, const std::string& type) {
        return support::dumpJson(support::Json{{"message", message}, {"type", type}});
    }

    IsolatedHome home_;
    // Points the runtime folder at the shared pipe folder for the fixture's lifetime.
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", testing_support::sharedPipeRuntimeDir()};
    TempDir game_;
    RecordingWindow window_;
    std::unique_ptr<app::App> app_;
    std::mutex mu_;
    TokenReply reply_;
    std::vector<httplib::Request> requests_;
    HttpServer server_;  // last: stops before what its handlers use goes
};

// Whether the process `pid` is alive (not gone, not a zombie).
bool alive(const std::string& pid) {
    // The state letter follows the last ')' and a space; rfind skips any ')' inside the command
    // name. Text without ')', or with state 'Z', counts as not alive.
    std::string stat = testing_support::readFile("/proc/" + pid + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

TEST_F(LaunchActions, WithoutAChosenAccountNothingIsRequested) {
    app_->replaceAccounts({});
    app_->LaunchGame();
    // Without accounts, the launch stops with an error toast before any token request.
    EXPECT_EQ(toasts(), std::vector{toast("Please select a game account first", "error")});
    EXPECT_TRUE(requests().empty());
}

TEST_F(LaunchActions, RefusalsBecomeToastsAndStartNothing) {
    // The 403 message is shown verbatim, with its % sequences untouched. A non-2xx reply without a
    // text error becomes "server error (status)". A 200 reply must be JSON, and its token, if
    // present, must be text.
    const std::pair<TokenReply, std::string> cases[] = {
        {{403, R"({"error":"Limit 100% reached: %s %d %n","code":7})"},
         "Limit 100% reached: %s %d %n"},
        {{500, ""}, "server error (500)"},
        {{502, "<html>bad gateway</html>"}, "server error (502)"},
        {{401, R"({"error":5})"}, "server error (401)"},
        {{200, "not json"}, "invalid JSON in the token reply"},
        {{200, R"({"token":12})"}, "token in the reply is not a text"},
    };
    StderrCapture log;
    for (const auto& [reply, error] : cases) {
        answer(reply);
        app_->LaunchGame();
        EXPECT_EQ(toasts().back(), toast("Failed to get login token: " + error, "error"));
    }
    // One toast per case, so nothing else was pushed.
    EXPECT_EQ(toasts().size(), std::size(cases));

    // A fresh App aimed at a port with no listener; the toast keeps the prefix and adds a
    // transport reason.
    app_ = newApp("http://127.0.0.1:" + std::to_string(testing_support::freePort()));
    app_->replaceAccounts({{7, "Hero", "The Hero"}});
    app_->LaunchGame();
    std::string unreachable = support::parseJson(toasts().back())->at("message");
    EXPECT_EQ(unreachable.rfind("Failed to get login token: ", 0), 0u);
    EXPECT_GT(unreachable.size(), std::string("Failed to get login token: ").size());
    // None of the refusals got as far as starting the game.
    EXPECT_EQ(log.text().find("[Launcher] Starting OpenDuskvale"), std::string::npos);
}

TEST_F(LaunchActions, ReplyWithoutTokenStartsASessionWithTheCookiesOfTheJar) {
    auto login = net::newRequest("POST", server_.url("/login"));
    ASSERT_TRUE(login);
    // The login goes through the app's own jar, so its cookie should ride along with the token
    // request.
    login->jar = &app_->cookieJar();
    ASSERT_TRUE(net::send(*login));
    answer({200, R"({"other":"ignored"})"});
    app_->SetLanguage(5);

    StderrCapture log;
    // A reply without a token still starts a session, whose LoginToken is an empty token joined to
    // the HWID by ':'.
    app_->LaunchGame();
    // The game folder is empty: the session is recorded, the start fails.
    ASSERT_TRUE(waitForLog(log, "[Launcher] Error starting command: "));
    EXPECT_TRUE(toasts().empty());

    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/api/game/generate-token");
    EXPECT_EQ(sent[0].body, R"({"account_name":"Hero"})");
    EXPECT_EQ(sent[0].get_header_value("Content-Type"), "application/json");
    EXPECT_NE(sent[0].get_header_value("Cookie").find("session=s1"), std::string::npos);

    // The session id is taken from the log and looked up in the session table.
    auto session = handlers::findSession(testing_support::loggedSessionIds(log.text()).at(0));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->LoginToken, ":" + getHWID());
    EXPECT_EQ(session->AccountName, "Hero");
    EXPECT_EQ(session->CountryCode, 5);
}

TEST_F(LaunchActions, PlayStartsTheClientAndKillEndsItClientFirst) {
    testing_support::installFakeClient(game_.path());
    TempDir reports;
    ScopedEnv report("FAKECLIENT_REPORT", reports.file("report.json"));
    answer({200, R"({"token":"one-time-token"})"});
    // Language 2 reaches the client as "fr", as checked below.
    app_->SetLanguage(2);

    StderrCapture log;
    app_->LaunchGame();
    ASSERT_TRUE(waitForLog(log, "started the game client", std::chrono::seconds(15))) << log.text();
    // The game's launcher may log its client's start before the launcher logs its PID.
    ASSERT_TRUE(waitForLog(log, "Process started with PID", std::chrono::seconds(5))) << log.text();
    std::string started = log.text();
    // Both PIDs are read from the captured log with regexes, each lambda called once in place.
    std::string launcherPid = [&] {
        std::smatch match;
        std::regex_search(started, match, std::regex(R"(Process started with PID: (\d+))"));
        return match[1].str();
    }();
    std::string clientPid = [&] {
        std::smatch match;
        std::regex_search(started, match, std::regex(R"(game client, pid (\d+))"));
        return match[1].str();
    }();
    ASSERT_TRUE(alive(launcherPid) && alive(clientPid)) << started;

    auto got = support::parseJson(testing_support::readFile(reports.file("report.json")));
    ASSERT_TRUE(got);
    // The fake client's report shows the token joined to the HWID by ':'.
    EXPECT_EQ((*got)["replies"]["ClientLibrary.queryAuthorizationCode"],
              "one-time-token:" + getHWID());
    EXPECT_EQ((*got)["replies"]["ClientLibrary.queryGameAccountName"], "Hero");
    EXPECT_EQ((*got)["replies"]["ClientLibrary.queryLanguage"], "fr");

    app_->KillProcesses();
    // Both processes must be gone, or be zombies, within 5 s.
    EXPECT_TRUE(testing_support::waitUntil([&] { return !alive(launcherPid) && !alive(clientPid); },
                                           std::chrono::seconds(5)));
    // Which of the two ends first is shown by KillEndsTheClientBeforeTheGamesLauncher: whether
    // the game's launcher gets to log its client's end before its own depends on the scheduler.
    EXPECT_EQ(toasts(), std::vector{toast("Game processes terminated", "success")});
    EXPECT_NE(log.text().find("[App] Killing game processes..."), std::string::npos);
    EXPECT_EQ(log.text().find("one-time-token"), std::string::npos)
        << "the code stays out of the log";
    testing_support::endFakeClient(log.text());
}

// Two unrelated processes under the game's names, watched by a parent that
// learns from the kernel which of them ended first.
TEST_F(LaunchActions, KillEndsTheClientBeforeTheGamesLauncher) {
    testing_support::installFakeClient(game_.path());
    // The parent starts both named processes and prints a first line of "watching" followed by
    // both PIDs.
    testing_support::ChildProcess parent({testing_support::fakeClientPath(), "--parent-of",
                                          game_.file("DuskvaleLauncher.exe"),
                                          game_.file("DuskvaleClientX.exe")});
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return parent.output().find('\n') != std::string::npos; }, std::chrono::seconds(5)));
    std::string launcherPid, clientPid;
    // The first extraction reads the word "watching" and is then overwritten by the launcher PID;
    // the next one reads the client PID.
    std::istringstream(parent.output()) >> std::ws >> launcherPid >> launcherPid >> clientPid;
    // Each must be running under its name before the kill looks for it.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] {
            return testing_support::readFile("/proc/" + launcherPid + "/cmdline").find("--idle") !=
                       std::string::npos &&
                   testing_support::readFile("/proc/" + clientPid + "/cmdline").find("--idle") !=
                       std::string::npos;
        },
        std::chrono::seconds(5)));

    app_->KillProcesses();
    ASSERT_EQ(parent.wait(std::chrono::seconds(5)), 0);
    // The parent's second line must name the client as the first process to end.
    EXPECT_EQ(parent.output(),
              "watching " + launcherPid + " " + clientPid + "\nfirst ended " + clientPid + "\n");
    EXPECT_EQ(toasts(), std::vector{toast("Game processes terminated", "success")});
}

TEST_F(LaunchActions, KillWithNothingRunningStillReportsSuccess) {
    StderrCapture log;
    app_->KillProcesses();
    // The success toast comes even when no game process existed.
    EXPECT_EQ(toasts(), std::vector{toast("Game processes terminated", "success")});
    EXPECT_NE(log.text().find("[App] Killing game processes..."), std::string::npos);
}

TEST_F(LaunchActions, OpenSettingsRunsTheToolInTheGameFolderAndIgnoresItsAbsence) {
    app_->OpenSettings();  // no tool yet: nothing happens
    EXPECT_TRUE(window_.events().empty());

    std::string tool = game_.file("DuskConfig.exe");
    // The script writes its working folder to opened, which shows the tool runs inside the game
    // folder; mode 0755 makes it executable.
    testing_support::writeFile(tool, "#!/bin/sh\npwd > opened\n");
    std::filesystem::permissions(tool, std::filesystem::perms(0755));
    app_->OpenSettings();
    EXPECT_TRUE(testing_support::waitUntil(
        [&] { return testing_support::readFile(game_.file("opened")) == game_.path() + "\n"; },
        std::chrono::seconds(5)));
}
