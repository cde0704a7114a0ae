/*
 * Integration tests for the net HTTP client against a local httplib server started per test.
 * Requests are built with net::newRequest, adjusted through setHeader, setHeaders, jar, timeLimit
 * and bodyLimit, and sent either with net::send or through a net::Session that keeps its
 * connection. Answers come back as an error value or as a Response with status, headers, body and
 * bodyError; a BodySink instead receives the head first and then the body in pieces. Server
 * handlers run on server threads, so anything they write that the test later reads is guarded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "net/http.hpp"
#include "net/web_api.hpp"
#include "testlib/http_server.hpp"
#include "testlib/test_support.hpp"

using testing_support::HttpServer;

namespace {

// Turns a refused request into a failed expectation but still returns an empty Request, so the
// calling test keeps running.
net::Request get(const std::string& url) {
    auto request = net::newRequest("GET", url);
    EXPECT_TRUE(request.ok()) << request.error();
    return request.ok() ? *request : net::Request{};
}

// The 150000 bytes exceed two 64 KiB pieces, so a streamed answer needs several chunks.
std::string bigBody() {
    std::string body(150000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    return body;
}

}  // namespace

TEST(HttpClient, SendsMethodHeadersAndBodyAndReturnsTheAnswer) {
    HttpServer server;
    server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 201;
        res.set_header("X-Seen-Accept", req.get_header_value("Accept"));
        res.set_header("X-Seen-Accept-Count", std::to_string(req.get_header_value_count("Accept")));
        res.set_header("X-Seen-Agent", req.get_header_value("User-Agent"));
        res.set_content("got " + req.body, "text/plain");
    });
    server.start();

    auto request = net::newRequest("POST", server.url("/echo"), "{\"a\":1}");
    ASSERT_TRUE(request.ok());
    // setHeaders overwrites the caller's Accept: the server sees exactly one Accept value, the
    // standard one.
    net::setHeader(*request, "Accept", "text/html");
    net::setHeaders(*request);
    auto response = net::send(*request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->body, "got {\"a\":1}");
    EXPECT_TRUE(response->bodyError.empty());
    // Header lookup ignores case, because the server set X-Seen-Accept.
    EXPECT_EQ(response->header("x-seen-accept"), "application/json, text/plain, */*");
    EXPECT_EQ(response->header("X-Seen-Accept-Count"), "1");
    // setHeaders also supplies a browser-like User-Agent.
    EXPECT_NE(response->header("X-Seen-Agent")->find("Chrome/120.0.0.0"), std::string::npos);
    EXPECT_FALSE(response->header("X-Absent").has_value());
}

TEST(HttpClient, RequestsThatCannotBeBuiltAreRefusedWithAReason) {
    // newRequest must refuse each case with a reason: an empty address, text that is no URL, a
    // host without a scheme, an unclosed IPv6 bracket, a method containing a space, and an empty
    // method.
    struct Case {
        const char* method;
        const char* url;
    } cases[] = {{"GET", ""},
                 {"GET", "not a url"},
                 {"GET", "127.0.0.1/no-scheme"},
                 {"GET", "http://[::1/"},
                 {"BAD METHOD", "http://127.0.0.1/"},
                 {"", "http://127.0.0.1/"}};
    for (const Case& c : cases) {
        auto request = net::newRequest(c.method, c.url);
        ASSERT_FALSE(request.ok()) << c.method << " " << c.url;
        EXPECT_FALSE(request.error().empty());
    }

    // CR LF in a header value would start a new header line; send refuses the request, and the
    // test expects the error to name X-Note.
    net::Request injected = get("http://127.0.0.1:1/");
    net::setHeader(injected, "X-Note", "a\r\nX-Evil: 1");
    auto sent = net::send(injected);
    ASSERT_FALSE(sent.ok());
    EXPECT_NE(sent.error().find("X-Note"), std::string::npos);
}

TEST(HttpClient, TransportFailureIsAnErrorValue) {
    // Nothing listens on this port, so the connection failure must come back as an error value.
    int closedPort = testing_support::freePort();
    auto response = net::send(get("http://127.0.0.1:" + std::to_string(closedPort) + "/"));
    ASSERT_FALSE(response.ok());
    EXPECT_FALSE(response.error().empty());
}

TEST(HttpClient, RedirectsAreFollowedAndOnlyHttpIsSpoken) {
    HttpServer server;
    server.server().Get(
        "/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    server.server().Get("/new", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Final", "yes");
        res.set_content("new place", "text/plain");
    });
    server.server().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
    });
    server.start();

    auto response = net::send(get(server.url("/old")));
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "new place");
    EXPECT_EQ(response->header("X-Final"), "yes");
    // The Response describes the last answer of the redirect chain, so the redirect's Location
    // header is gone.
    EXPECT_FALSE(response->header("Location").has_value());

    auto toFile = net::send(get(server.url("/to-file")));
    EXPECT_FALSE(toFile.ok() && toFile->body.find("root:") != std::string::npos);
}

TEST(HttpClient, TimeLimitEndsAnExchangeTheServerNeverAnswers) {
    std::mutex mu;
    std::condition_variable released;
    bool done = false;
    HttpServer server;
    // The handler holds its server thread for up to 10 s, far beyond the 200 ms time limit.
    server.server().Get("/hang", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mu);
        released.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
        res.set_content("late", "text/plain");
    });
    server.start();

    net::Request request = get(server.url("/hang"));
    request.timeLimit = std::chrono::milliseconds(200);
    auto started = std::chrono::steady_clock::now();
    auto response = net::send(request);
    auto took = std::chrono::steady_clock::now() - started;
    {
        // Releases the handler so the server can stop without waiting out the 10 s.
        std::lock_guard lock(mu);
        done = true;
    }
    released.notify_all();
    ASSERT_FALSE(response.ok());
    // A generous bound: the exchange must end near 200 ms, not after the handler's 10 s.
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(HttpClient, CookiesTravelOnlyWithTheJarThatHoldsThem) {
    HttpServer server;
    server.server().Get("/set", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=" + req.get_param_value("v") + "; Path=/; HttpOnly");
    });
    server.server().Get("/show", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    server.start();

    net::CookieJar jar, otherJar;
    net::Request set = get(server.url("/set?v=abc"));
    // Set-Cookie is stored only in the jar attached to the request that receives it.
    set.jar = &jar;
    ASSERT_TRUE(net::send(set).ok());

    net::Request show = get(server.url("/show"));
    EXPECT_EQ(net::send(show)->body, "");  // no jar: nothing sent
    show.jar = &otherJar;
    // A different jar holds none of jar's cookies.
    EXPECT_EQ(net::send(show)->body, "");
    show.jar = &jar;
    EXPECT_EQ(net::send(show)->body, "session=abc");

    net::Request setWithoutJar = get(server.url("/set?v=zzz"));
    ASSERT_TRUE(net::send(setWithoutJar).ok());
    EXPECT_EQ(net::send(show)->body, "session=abc");  // an answer without jar stores nothing

    // clear() empties the jar, so the next request carries no cookie.
    jar.clear();
    EXPECT_EQ(net::send(show)->body, "");
}

TEST(HttpClient, OneJarServesSeveralThreadsAtOnce) {
    HttpServer server;
    server.server().Get("/set", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Set-Cookie", "t" + req.get_param_value("t") + "=1; Path=/");
    });
    server.server().Get("/show", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    server.start();

    net::CookieJar jar;
    // Atomic because all four threads count into it.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread has its own Session but shares jar; request 0 stores cookie t<n>, and
        // requests 1 to 9 read cookies back while the other threads write.
        threads.emplace_back([&, t] {
            net::Session session;
            for (int i = 0; i < 10; ++i) {
                net::Request request =
                    get(server.url(i == 0 ? "/set?t=" + std::to_string(t) : "/show"));
                request.jar = &jar;
                auto response = session.send(request);
                if (!response.ok() || response->status != 200) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);

    // All four cookies, set from different threads, must have landed in the one jar.
    net::Request show = get(server.url("/show"));
    show.jar = &jar;
    std::string cookies = net::send(show)->body;
    for (const char* name : {"t0=1", "t1=1", "t2=1", "t3=1"}) {
        EXPECT_NE(cookies.find(name), std::string::npos) << cookies;
    }
}

TEST(HttpClient, SessionReusesItsConnection) {
    std::mutex mu;
    std::set<int> clientPorts;
    HttpServer server;
    server.server().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
        // Handlers run on server threads, so the port set is guarded.
        std::lock_guard lock(mu);
        clientPorts.insert(req.remote_port);
        res.set_content("data", "text/plain");
    });
    server.start();

    net::Session session;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(session.send(get(server.url("/file"))).ok());
    // Three requests from a single client port mean the session kept one connection open.
    EXPECT_EQ(clientPorts.size(), 1u);
}

TEST(HttpClient, StreamedBodyArrivesInPiecesAfterTheHead) {
    const std::string body = bigBody();
    HttpServer server;
    server.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    server.server().Get("/empty", [](const httplib::Request&, httplib::Response&) {});
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    server.start();

    std::string received;
    std::vector<std::string> events;
    // The first callback sees the head and returns whether to take the body; the second gets each
    // piece. Consecutive pieces collapse into one "chunk" event, so events records the order of
    // calls, not their count, and the head event is always pushed before any chunk arrives.
    net::BodySink sink{[&](const net::Response& head) {
                           events.push_back("head " + std::to_string(head.status));
                           return head.status == 200;
                       },
                       [&](std::string_view chunk) {
                           if (events.back() != "chunk") events.push_back("chunk");
                           EXPECT_LE(chunk.size(), 65536u);
                           received.append(chunk);
                           return true;
                       }};

    auto response = net::send(get(server.url("/big")), sink);
    ASSERT_TRUE(response.ok());
    EXPECT_TRUE(response->bodyError.empty());
    EXPECT_EQ(received, body);
    // With a sink the body goes only to the receiver, so Response::body stays empty.
    EXPECT_TRUE(response->body.empty());
    EXPECT_EQ(events, (std::vector<std::string>{"head 200", "chunk"}));

    events.clear();
    response = net::send(get(server.url("/empty")), sink);
    ASSERT_TRUE(response.ok());
    // An empty body gives the head call and no chunk call.
    EXPECT_EQ(events, (std::vector<std::string>{"head 200"}));

    events.clear();
    response = net::send(get(server.url("/missing")), sink);
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->status, 404);
    // Declining the 404 head still returns an ok result, with the status kept and bodyError set.
    EXPECT_EQ(response->bodyError, "aborted by the receiver");
    EXPECT_EQ(events, (std::vector<std::string>{"head 404"}));
}

TEST(HttpClient, ReceiverCanAbortAndACutBodyIsReported) {
    const std::string body = bigBody();
    HttpServer server;
    server.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    server.server().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        // Announces 100 bytes, writes 10 at offset 0, then returns false at offset 10, so the
        // connection drops mid-body.
        res.set_content_provider(100, "text/plain",
                                 [](size_t offset, size_t, httplib::DataSink& out) {
                                     if (offset > 0) return false;  // drop the connection
                                     out.write("0123456789", 10);
                                     return true;
                                 });
    });
    server.start();

    size_t chunks = 0;
    // There is no head callback; ++chunks < 1 is false on the first call, so exactly one piece is
    // taken before the abort.
    net::BodySink stopAtFirst{nullptr, [&](std::string_view) { return ++chunks < 1; }};
    auto aborted = net::send(get(server.url("/big")), stopAtFirst);
    ASSERT_TRUE(aborted.ok());
    EXPECT_EQ(chunks, 1u);
    EXPECT_EQ(aborted->status, 200);
    EXPECT_EQ(aborted->bodyError, "aborted by the receiver");

    auto cut = net::send(get(server.url("/cut")));
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(cut->status, 200);
    // A cut body keeps the bytes that arrived and reports the cut in bodyError, while the exchange
    // itself stays ok.
    EXPECT_EQ(cut->body, "0123456789");
    EXPECT_FALSE(cut->bodyError.empty());
}

TEST(HttpClient, SessionOutlivesAJarItUsed) {
    HttpServer server;
    server.server().Get("/set", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "a=1; Path=/");
    });
    server.server().Get("/show", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    server.start();

    net::Session session;
    {
        net::CookieJar shortLived;
        net::Request request = get(server.url("/set"));
        request.jar = &shortLived;
        ASSERT_TRUE(session.send(request).ok());
    }
    // The jar the session used is destroyed by now; this request carries no jar, and the answer
    // must show no cookie.
    auto response = session.send(get(server.url("/show")));
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->body, "");  // the gone jar's cookies are not sent
}

TEST(HttpClient, BodiesReadIntoMemoryStopAtTheirLimit) {
    HttpServer server;
    // Serves a body of as many 'x' characters as the number in the path.
    server.server().Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "text/plain");
    });
    // Chunked: no length is announced, the limit is found while reading.
    server.server().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        // Called at offsets 0, 2000 and 4000, writing 2000 bytes each time, then done at 6000:
        // 6000 bytes with no announced length.
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& out) {
            if (offset >= 6000) {
                out.done();
            } else {
                out.write(std::string(2000, 'y').data(), 2000);
            }
            return true;
        });
    });
    server.start();

    struct Case {
        std::string path;
        std::optional<size_t> limit;
        size_t bodySize;  // with an empty bodyError
    } fitting[] = {{"/sized/4096", 4096, 4096}, {"/sized/5000", std::nullopt, 5000}};
    for (const Case& c : fitting) {
        net::Request request = get(server.url(c.path));
        request.bodyLimit = c.limit;
        auto response = net::send(request);
        ASSERT_TRUE(response.ok()) << response.error();
        EXPECT_EQ(response->bodyError, "") << c.path;
        EXPECT_EQ(response->body.size(), c.bodySize) << c.path;
    }
    // One byte over the limit, or 6000 chunked bytes passing 4096 while being read, keeps status
    // 200 but gives an empty body and a bodyError naming the limit.
    for (const char* path : {"/sized/4097", "/chunked"}) {
        net::Request request = get(server.url(path));
        request.bodyLimit = 4096;
        auto response = net::send(request);
        ASSERT_TRUE(response.ok()) << response.error();
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->bodyError, "answer body over the 4 KiB limit") << path;
        EXPECT_EQ(response->body, "") << path;
    }

    // A streamed body is the receiver's to bound.
    net::Request streamed = get(server.url("/chunked"));
    streamed.bodyLimit = 4096;
    size_t received = 0;
    // With a sink the bodyLimit is not applied, so all 6000 bytes reach the receiver.
    auto response = net::send(streamed, net::BodySink{nullptr, [&](std::string_view chunk) {
                                                          received += chunk.size();
                                                          return true;
                                                      }});
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->bodyError, "");
    EXPECT_EQ(received, 6000u);
}
