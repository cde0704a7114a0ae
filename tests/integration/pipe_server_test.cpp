/*
 * Tests the JSON-RPC server on the local pipe socket. The fixture runs handlers::startPipeListener
 * on a thread with a stop token, waits until its socket in the isolated runtime folder accepts
 * connections, and stops and joins it at teardown. Through PipeClient the tests check the answers
 * per method and session, the framing of requests split or joined across reads, the limits on
 * request length and on open connections, registry write-back after queryGameAccountName, refusal
 * of another user, and stopping. Sessions go into a shared table through addSession and are named
 * in requests by sessionId. StderrCapture gathers the log, so tests can check its lines, including
 * that the authorization code appears only masked.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stop_token>
#include <thread>

#include "handlers/pipe.hpp"
#include "handlers/pipe_protocol.hpp"
#include "handlers/registry.hpp"
#include "handlers/session_table.hpp"
#include "platform/registry/registry.hpp"
#include "testlib/log_text.hpp"
#include "testlib/pipe_client.hpp"
#include "testlib/test_support.hpp"

using handlers::GameSession;
using testing_support::IsolatedHome;
using testing_support::occurrences;
using testing_support::PipeClient;
using testing_support::pipeRequest;
using testing_support::StderrCapture;
using testing_support::waitForLog;

namespace {

// The middle argument is the raw JSON of the request's jsonrpc member, which the server echoes;
// requests from pipeRequest carry "2.0".
std::string reply(int id, const std::string& result) {
    return handlers::encodeReply(id, "\"2.0\"", result);
}

// A pipe listener of its own for each test, in the test's runtime folder,
// stopped through its context at the end.
class PipeServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The listener runs until the stop token fires; waiting until the socket listens keeps
        // tests from connecting before it exists.
        listener_ = std::thread(handlers::startPipeListener, stop_.get_token());
        ASSERT_TRUE(testing_support::waitUntil(
            [&] { return testing_support::socketListening(path_); }, std::chrono::seconds(5)));
    }
    void TearDown() override {
        stop_.request_stop();
        // A test may already have stopped and joined the thread, hence the joinable check.
        if (listener_.joinable()) listener_.join();
    }

    // Members are initialised in declaration order: the capture starts first, and path_ is built
    // from home_ after home_ exists.
    StderrCapture log_;
    IsolatedHome home_;
    std::string path_ = home_.path() + "/runtime/ZuzudoClientJSONRPC";
    std::stop_source stop_;
    std::thread listener_;
};

}  // namespace

TEST_F(PipeServer, AnswersEveryMethodForAKnownAndAnUnknownSession) {
    // The account name holds characters that are special in HTML and XML; the expected reply
    // returns them unchanged.
    handlers::addSession("known-session", GameSession{"game-token:device", "Hero<&>", 3, {}});
    struct Case {
        std::string method, known, unknown;
    };
    // For each method, the expected result for a known session and for an unknown one. initSession
    // echoes the id, language falls back to "en", and name and code are empty.
    const std::vector<Case> cases = {
        {"ClientLibrary.initSession", "known-session", "missing-session"},
        {"ClientLibrary.queryLanguage", "it", "en"},
        {"ClientLibrary.queryGameLocale", "it", "en"},
        {"ClientLibrary.isClientRunning", "true", "true"},
        {"ClientLibrary.queryUserRegion", "0", "0"},
        {"ClientLibrary.queryGameAccountId", "0", "0"},
        {"ClientLibrary.queryGameAccountName", "Hero<&>", ""},
        {"ClientLibrary.queryAuthorizationCode", "game-token:device", ""},
    };
    PipeClient client(path_);
    ASSERT_TRUE(client.connected());
    int id = 10;
    // Ids start at 11 and rise by one per request, so known-session requests take the odd ids 11
    // to 25. queryLanguage gets 13, and queryAuthorizationCode gets 25, whose logged reply must be
    // masked.
    for (const Case& c : cases) {
        ASSERT_TRUE(client.send(pipeRequest(c.method, "known-session", ++id)));
        EXPECT_EQ(client.reply(), reply(id, c.known)) << c.method;
        ASSERT_TRUE(client.send(pipeRequest(c.method, "missing-session", ++id)));
        EXPECT_EQ(client.reply(), reply(id, c.unknown)) << c.method;
    }
    // The code is handed out once.
    ASSERT_TRUE(
        client.send(pipeRequest("ClientLibrary.queryAuthorizationCode", "known-session", 5)));
    // A second request for the code gets "", and the session's LoginToken is cleared in the table.
    EXPECT_EQ(client.reply(), R"({"id":5,"jsonrpc":"2.0","result":""})");
    ASSERT_TRUE(client.send(pipeRequest("ClientLibrary.isClientRunning", "known-session", 6)));
    EXPECT_EQ(client.reply(), R"({"id":6,"jsonrpc":"2.0","result":"true"})");
    EXPECT_EQ(handlers::findSession("known-session")->LoginToken, "");

    // Within 100 ms no further reply may arrive.
    EXPECT_EQ(client.reply(std::chrono::milliseconds(100)), std::nullopt) << "nothing more";
    std::string text = log_.text();
    EXPECT_EQ(text.find("game-token"), std::string::npos) << "the code never reaches the log";
    EXPECT_NE(text.find(R"([Pipe] Sending: {"id":25,"jsonrpc":"2.0","result":"***"})"),
              std::string::npos);
    EXPECT_NE(text.find("[Pipe] Session missing-session not found"), std::string::npos);
    EXPECT_NE(
        text.find("[Pipe] Method: ClientLibrary.queryLanguage, ID: 13, Session: known-session"),
        std::string::npos);
}

TEST_F(PipeServer, FramesRequestsAcrossAndWithinReads) {
    PipeClient client(path_);
    ASSERT_TRUE(client.connected());
    // Two requests in one write, with bytes before the first brace.
    ASSERT_TRUE(client.send("\r\n junk" + pipeRequest("ClientLibrary.initSession", "a", 1) +
                            pipeRequest("ClientLibrary.initSession", "b", 2)));
    // Bytes before the first brace are skipped, and two requests in one write are answered in
    // order.
    EXPECT_EQ(client.reply(), reply(1, "a"));
    EXPECT_EQ(client.reply(), reply(2, "b"));

    // One request split over two reads is answered after the second part.
    std::string request = pipeRequest("ClientLibrary.initSession", "split", 3);
    ASSERT_TRUE(client.send(request.substr(0, 20)));
    // The first 20 bytes complete no object, so no reply comes within 200 ms.
    EXPECT_EQ(client.reply(std::chrono::milliseconds(200)), std::nullopt);
    ASSERT_TRUE(client.send(request.substr(20)));
    EXPECT_EQ(client.reply(), reply(3, "split"));

    // A large request split over many reads.
    std::string big =
        R"({"id":4,"method":"ClientLibrary.initSession","params":{"sessionId":"big"},"pad":")" +
        std::string(600000, 'x') + "\"}";
    // A 600 000-byte pad sent in 700-byte writes takes 858 writes. The request has no jsonrpc
    // member, so the reply carries null, and the unknown pad member is ignored.
    for (size_t at = 0; at < big.size(); at += 700) ASSERT_TRUE(client.send(big.substr(at, 700)));
    EXPECT_EQ(client.reply(), R"({"id":4,"jsonrpc":null,"result":"big"})");
}

TEST_F(PipeServer, RequestsWithoutAReplyLeaveTheConnectionUsable) {
    std::optional<PipeClient> client;
    client.emplace(path_);
    ASSERT_TRUE(client->connected());
    // A string id fails decoding and an unknown method is only logged; neither gets a reply. The
    // request without an id is answered with id 0, so the reply read next belongs to it.
    ASSERT_TRUE(client->send(
        R"({"id":"7","method":"ClientLibrary.initSession","params":{"sessionId":"s"}})"));
    ASSERT_TRUE(client->send(pipeRequest("ClientLibrary.noSuchMethod", "s", 8)));
    ASSERT_TRUE(
        client->send(R"({"method":"ClientLibrary.initSession","params":{"sessionId":"s"}})"));
    EXPECT_EQ(client->reply(), R"({"id":0,"jsonrpc":null,"result":"s"})");
    ASSERT_TRUE(client->send(
        R"({"id":9,"jsonrpc":{ "v" : "2.0" },"method":"ClientLibrary.queryUserRegion"})"));
    // The object is parsed and written back compactly, without the spaces.
    EXPECT_EQ(client->reply(), R"({"id":9,"jsonrpc":{"v":"2.0"},"result":"0"})");
    client.reset();
    // Waiting for the close line before reading the log ensures every line of this connection is
    // in it.
    ASSERT_TRUE(waitForLog(log_, "[Pipe] Connection closed (Session: )"));
    std::string text = log_.text();
    EXPECT_NE(text.find("[Pipe] JSON unmarshal error: member id is not an integer"),
              std::string::npos);
    EXPECT_NE(text.find("[Pipe] Unknown method: ClientLibrary.noSuchMethod"), std::string::npos);
    EXPECT_NE(text.find("[Pipe] Connection closed (Session: )"), std::string::npos);
}

TEST_F(PipeServer, OverlongOpenRequestClosesTheConnection) {
    PipeClient client(path_);
    ASSERT_TRUE(client.connected());
    // Each write carries 64 KiB of '{' and there are at most 70 writes, about 4.4 MiB. The braces
    // never close, so no request completes, and the loop stops once sending fails after the server
    // closes.
    std::string chunk(64 * 1024, '{');
    for (int i = 0; i < 70 && client.send(chunk); ++i) {
    }
    EXPECT_TRUE(client.closedByServer());
    EXPECT_NE(log_.text().find("[Pipe] Connection read error: request longer than"),
              std::string::npos);
}

TEST_F(PipeServer, ConnectionsBeyondSixteenAreRefusedUntilOneCloses) {
    std::vector<std::unique_ptr<PipeClient>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<PipeClient>(path_));
        // Waiting for each reply ensures every connection is served before the seventeenth tries.
        ASSERT_TRUE(clients.back()->send(pipeRequest("ClientLibrary.isClientRunning", "s", i)));
        ASSERT_EQ(clients.back()->reply(), reply(i, "true")) << i;
    }
    PipeClient refused(path_);
    // The seventeenth connection is closed by the server and logged as refused.
    EXPECT_TRUE(refused.closedByServer());
    EXPECT_TRUE(waitForLog(log_, "[Pipe] Refused a connection: 16 connections are open already"));

    // Once one has closed, another is served.
    clients.pop_back();
    // Each attempt opens a fresh client, and the retries cover the time the server needs to see
    // the dropped connection.
    EXPECT_TRUE(testing_support::waitUntil(
        [&] {
            PipeClient later(path_);
            return later.send(pipeRequest("ClientLibrary.isClientRunning", "s", 99)) &&
                   later.reply(std::chrono::milliseconds(500)) == reply(99, "true");
        },
        std::chrono::seconds(5)));
}

TEST_F(PipeServer, AccountNameQueryPutsSavedValuesBack) {
    std::string key = handlers::uninstallKeyPath(handlers::kApplicationGUID);
    ASSERT_TRUE(handlers::createRegistryKey(key));
    ASSERT_TRUE(handlers::setRegistryValue(key, "InstallLocation", "/launch/client"));
    ASSERT_TRUE(handlers::setRegistryValue(key, "SessionId", "launch-session"));
    // The uninstall key holds the launch values; the session's saved map holds only
    // InstallLocation to put back.
    ASSERT_TRUE(handlers::setRegistryValue(key, "DisplayVersion", "1.0.3"));
    handlers::addSession("restore-session",
                         GameSession{"t", "Hero", 0, {{"InstallLocation", "/earlier/place"}}});

    PipeClient client(path_);
    ASSERT_TRUE(client.connected());
    // After each round InstallLocation is overwritten again, so the second round shows the
    // write-back happens on every query; the log must count two resets.
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(client.send(
            pipeRequest("ClientLibrary.queryGameAccountName", "restore-session", round)));
        EXPECT_EQ(client.reply(), reply(round, "Hero"));
        // The write-back follows the reply on the same connection; the next answer comes after it.
        ASSERT_TRUE(
            client.send(pipeRequest("ClientLibrary.isClientRunning", "restore-session", 9)));
        ASSERT_TRUE(client.reply());
        // Only InstallLocation is in the session's saved values; SessionId and DisplayVersion must
        // keep their launch values.
        EXPECT_EQ(handlers::getRegistryValue(key, "InstallLocation").valueOr(""), "/earlier/place");
        EXPECT_EQ(handlers::getRegistryValue(key, "SessionId").valueOr(""), "launch-session");
        EXPECT_EQ(handlers::getRegistryValue(key, "DisplayVersion").valueOr(""), "1.0.3");
        ASSERT_TRUE(handlers::setRegistryValue(key, "InstallLocation", "/launch/again"));
    }
    std::string text = log_.text();
    EXPECT_EQ(occurrences(log_.text(), "[Registry] Reset value InstallLocation to /earlier/place"),
              2u);
    EXPECT_NE(text.find("[Pipe] queryGameAccountName handled, resetting registry keys"),
              std::string::npos);
}

TEST_F(PipeServer, FailedWriteBackIsLoggedPerValue) {
    // No uninstall key exists, so the write-back cannot open it.
    handlers::addSession(
        "no-key-session",
        GameSession{"t", "Hero", 0, {{"InstallLocation", "a"}, {"SessionId", "b"}}});
    // Both saved values must fail to write, and each failure is logged on its own line.
    PipeClient client(path_);
    ASSERT_TRUE(
        client.send(pipeRequest("ClientLibrary.queryGameAccountName", "no-key-session", 1)));
    ASSERT_TRUE(client.reply());
    ASSERT_TRUE(client.send(pipeRequest("ClientLibrary.isClientRunning", "no-key-session", 2)));
    ASSERT_TRUE(client.reply());
    std::string text = log_.text();
    EXPECT_NE(text.find("[Registry] Error resetting value InstallLocation: "), std::string::npos);
    EXPECT_NE(text.find("[Registry] Error resetting value SessionId: "), std::string::npos);
}

TEST_F(PipeServer, ClientOfAnotherUserIsRefused) {
    // Running a client under uid 65534 needs root and setpriv.
    if (getuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs root and setpriv to run a client under another uid";
    }
    auto runAsNobody = [&] {
        // The client runs with uid and gid 65534, no groups, and XDG_RUNTIME_DIR set to the test's
        // runtime folder, so it looks for the same socket; exit code 1 is expected.
        testing_support::ChildProcess client(
            {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
             testing_support::fakeClientPath(), "gf", "1"},
            {{"XDG_RUNTIME_DIR", home_.path() + "/runtime"}, {"_TNT_SESSION_ID", "s"}});
        EXPECT_EQ(client.wait(std::chrono::seconds(10)), 1);
        return client.errorOutput();
    };
    // The private runtime folder keeps other users from the socket.
    EXPECT_NE(runAsNobody().find("cannot connect to the pipe"), std::string::npos);

    // Opened up, the socket lets the client connect, and the uid check closes it.
    ASSERT_EQ(chmod(home_.path().c_str(), 0711), 0);
    // With 0711 other users can pass through the folders without listing them, and 0666 lets
    // anyone connect to the socket.
    ASSERT_EQ(chmod((home_.path() + "/runtime").c_str(), 0711), 0);
    ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
    std::string refused = runAsNobody();
    EXPECT_EQ(refused.find("cannot connect"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("initSession ->"), std::string::npos) << "no reply: " << refused;
    // The uid check closes the connection before the line for an accepted connection is logged.
    EXPECT_EQ(occurrences(log_.text(), "[Pipe] New connection accepted"), 0u);

    // The launcher's own user is still served.
    PipeClient own(path_);
    ASSERT_TRUE(own.send(pipeRequest("ClientLibrary.isClientRunning", "s", 1)));
    EXPECT_EQ(own.reply(), reply(1, "true"));
}

TEST_F(PipeServer, EndOfContextClosesTheListenerButNotOpenConnections) {
    PipeClient open(path_);
    ASSERT_TRUE(open.send(pipeRequest("ClientLibrary.initSession", "before", 1)));
    ASSERT_EQ(open.reply(), reply(1, "before"));

    // Stopping and joining here makes teardown's join skip through the joinable check.
    stop_.request_stop();
    listener_.join();
    EXPECT_EQ(occurrences(log_.text(), "[Pipe] Context done, closing listener"), 1u);
    EXPECT_FALSE(std::filesystem::exists(path_)) << "the socket file goes with the listener";
    // After the stop, the socket file is gone, so new clients cannot connect.
    EXPECT_FALSE(PipeClient(path_).connected());
    // A connection accepted earlier is served to its end.
    ASSERT_TRUE(open.send(pipeRequest("ClientLibrary.initSession", "after", 2)));
    // The connection accepted before the stop still gets its answer.
    EXPECT_EQ(open.reply(), reply(2, "after"));
}
