/*
 * Sends raw HTTP requests over TCP to a loopback server that has one GET route and checks the
 * status line and body of each answer. A case table covers query decoding, method and path
 * rejection, and the limits on header and body size. A second test holds eight clients that keep
 * sending after their answer and checks that they slow neither a real request nor shutDown. A last
 * test checks that accepted loopback sockets send without delay. CallbackServer counts handler
 * runs, so each case can also confirm whether its request reached the handler.
 */
#include "net/loopback_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "testlib/raw_tcp.hpp"
#include "testlib/test_support.hpp"

using testing_support::rawExchange;
using testing_support::TricklingClient;
using namespace std::chrono_literals;

namespace {

// A callback server whose handler answers with the query it was given.
struct CallbackServer {
    // Counts handler runs; the table test compares it after every case, so a rejected request must
    // leave it unchanged.
    std::atomic<int> calls{0};
    std::shared_ptr<net::LoopbackServer> server;

    CallbackServer() {
        auto listening = net::LoopbackServer::listen();
        // If listening fails, server stays null, and each test asserts on it before use.
        if (!listening) return;
        server = *listening;
        server->serve(
            {{"/callback",
              [this](const net::LoopbackRequest& r) {
                  ++calls;
                  // The body joins the first token and the first email with '|', so one string
                  // shows both decoded values; with token given twice, the first one ("a+b") wins.
                  return net::LoopbackAnswer{
                      200, "text/plain", {}, r.firstValue("token") + "|" + r.firstValue("email")};
              }}},
            {});
    }
    std::string exchange(const std::string& request) {
        return rawExchange(server->port(), request);
    }
};

std::string statusLine(const std::string& answer) {
    // Status line up to the first CRLF; if there is none, find gives npos and the whole answer is
    // returned.
    return answer.substr(0, answer.find("\r\n"));
}

}  // namespace

TEST(LoopbackServer, ServesOnlyItsRouteWithinItsSizeCaps) {
    CallbackServer s;
    ASSERT_TRUE(s.server);
    std::string manyHeaders;
    // Each line is about 54 to 56 bytes, so 400 lines come to roughly 22 000 bytes, past the 16
    // KiB head limit.
    for (int i = 0; i < 400; ++i)
        manyHeaders += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n";
    struct Case {
        const char* what;
        std::string request;
        std::string status;
        std::string body;  // checked when not empty
    } cases[] = {
        {"the callback, query decoded",
         "GET /callback?token=a%2Bb&email=ann%40x.test&token=2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "HTTP/1.1 200 OK", "a+b|ann@x.test"},
        {"blanks as plus, stray percent signs kept",
         "GET /callback?token=a+b%2&email=100%25%zz%4 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK",
         "a b%2|100%%zz%4"},
        {"a small body is read and ignored",
         "GET /callback?token=t&email=e HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
         "HTTP/1.1 200 OK", "t|e"},
        {"POST", "POST /callback?token=t&email=e HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi",
         "HTTP/1.1 405 Method Not Allowed", ""},
        {"DELETE", "DELETE /callback?token=t&email=e HTTP/1.1\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed", ""},
        {"a made-up method", "BREW /callback?token=t&email=e HTTP/1.1\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed", ""},
        {"another path", "GET /other?token=t&email=e HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found",
         ""},
        {"a prefix of the route", "GET /callbackx HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
        {"headers over 16 KiB", "GET /callback?token=t&email=e HTTP/1.1\r\n" + manyHeaders + "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large", ""},
        {"one endless header line",
         "GET /callback HTTP/1.1\r\nX-Long: " + std::string(100 * 1024, 'l'),
         "HTTP/1.1 431 Request Header Fields Too Large", ""},
        {"a declared body over 16 KiB",
         "POST /callback HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" + std::string(1000, 'b'),
         "HTTP/1.1 413 Content Too Large", ""},
        {"a chunked body",
         "POST /callback HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "HTTP/1.1 413 Content Too Large", ""},
        {"not HTTP", "hello there\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"ends before the head does", "GET /callback?token=t&email=e HTTP/1.1\r\n",
         "HTTP/1.1 408 Request Timeout", ""},
    };
    // Only cases with an expected body reach the handler, so the expected count rises just for
    // them; every rejected status must leave calls where it was.
    int expectedCalls = 0;
    for (const auto& c : cases) {
        std::string answer = s.exchange(c.request);
        EXPECT_EQ(statusLine(answer), c.status) << c.what;
        if (!c.body.empty()) {
            // The body starts after the first blank line, 4 bytes past the CRLFCRLF.
            EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), c.body) << c.what;
            ++expectedCalls;
        }
        EXPECT_EQ(s.calls.load(), expectedCalls) << c.what;
    }
}

// Connections that keep sending after their answer are closed within their
// deadline: the real callback is answered at once and the shut-down does not
// wait for them.
TEST(LoopbackServer, TricklingConnectionsHoldUpNeitherTheCallbackNorTheShutDown) {
    CallbackServer s;
    ASSERT_TRUE(s.server);
    std::vector<std::unique_ptr<TricklingClient>> trickling;
    // Eight trickling connections, each with a complete callback request, which then keep sending
    // every 200 ms.
    for (int i = 0; i < 8; ++i) {
        trickling.push_back(std::make_unique<TricklingClient>(
            s.server->port(), "GET /callback?token=t&email=e HTTP/1.1\r\n\r\n", 200ms));
    }
    // All tricklers must have their 200 answer before timing starts, so the timed part measures
    // only what happens after their answers.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] {
            for (auto& client : trickling) {
                if (client->received().find("200 OK") == std::string::npos) return false;
            }
            return true;
        },
        5s));

    auto begin = std::chrono::steady_clock::now();
    // The real request must be answered despite eight busy connections, well inside 3 s.
    std::string answer = s.exchange("GET /callback?token=real&email=e HTTP/1.1\r\n\r\n");
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "real|e");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);

    begin = std::chrono::steady_clock::now();
    s.server->shutDown();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
    // Shutting down must also have closed each trickling connection from the server side.
    for (auto& client : trickling) EXPECT_TRUE(client->closedByPeer(1s));
}

// Every server on the loopback writes its answers whole: an accepted
// connection sends at once, so an answer's last piece never waits for the
// peer's delayed acknowledgement (40 ms on Linux, 200 ms on Windows).
TEST(LoopbackAccept, AcceptedConnectionsSendWithoutDelay) {
    // Port 0 lets the system choose a free port, which boundPort then reads back.
    auto listener = platform::listenLoopback(0);
    ASSERT_TRUE(listener) << listener.error();
    platform::OwnedSocket client =
        testing_support::connectLoopback(platform::boundPort(listener->get()));
    ASSERT_TRUE(client.valid());
    platform::Accepted accepted = platform::acceptWithDeadline(listener->get(), 5000);
    ASSERT_EQ(accepted.outcome, platform::AcceptOutcome::connection);
    EXPECT_TRUE(testing_support::sendsWithoutDelay(accepted.socket.get()));
    // closeListener takes the listener by move, so it is not used after this line.
    platform::closeListener(std::move(*listener));
}
