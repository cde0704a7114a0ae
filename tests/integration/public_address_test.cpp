/*
 * Integration tests for getPublicIPv4 and getPublicIPv6, which fetch the configured echo URLs and
 * return the body trimmed, or an empty string on failure. A local HttpServer serves the answers
 * and StderrCapture collects what the lookups log. The tests show the HTTP status is ignored and
 * only the IPv4 lookup logs errors. Bodies cut short or over the size limit count as read errors.
 */
#include <gtest/gtest.h>

#include "app/signin/identity.hpp"
#include "testlib/http_server.hpp"
#include "testlib/stderr_capture.hpp"
#include "testlib/test_support.hpp"

using app::signin::getPublicIPv4;
using app::signin::getPublicIPv6;
using testing_support::HttpServer;
using testing_support::StderrCapture;

TEST(PublicAddress, BodyIsTakenTrimmedWhateverTheStatus) {
    HttpServer server;
    server.server().Get("/v4", [](const httplib::Request&, httplib::Response& res) {
        // A 500 status with a valid body still yields the address, with the leading space and
        // trailing CRLF trimmed.
        res.status = 500;
        res.set_content(" 203.0.113.7\r\n", "text/plain");
    });
    server.server().Get("/v6", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("2001:db8::7\n", "text/plain");
    });
    server.start();

    config::Config config;
    config.IPv4EchoURL = server.url("/v4");
    config.IPv6EchoURL = server.url("/v6");
    EXPECT_EQ(getPublicIPv4(config), "203.0.113.7");
    EXPECT_EQ(getPublicIPv6(config), "2001:db8::7");
}

TEST(PublicAddress, FailuresGiveNothingAndOnlyIPv4Logs) {
    config::Config config;
    // A port from freePort with no server on it, so fetching it fails to connect.
    std::string closed = "http://127.0.0.1:" + std::to_string(testing_support::freePort()) + "/";
    struct Case {
        std::string url;
        std::string logLine;
    } cases[] = {
        {"not a url", "[IP] Error creating request for public IPv4: "},
        {closed, "[IP] Error fetching public IPv4: "},
    };
    // Both URLs get the same bad value, so both lookups meet the same failure. The log text after
    // the IPv4 call is saved to show the IPv6 call adds nothing to it.
    for (const Case& c : cases) {
        config.IPv4EchoURL = c.url;
        config.IPv6EchoURL = c.url;
        StderrCapture log;
        EXPECT_EQ(getPublicIPv4(config), "");
        std::string afterIPv4 = log.text();
        EXPECT_EQ(getPublicIPv6(config), "");
        EXPECT_NE(afterIPv4.find(c.logLine), std::string::npos) << afterIPv4;
        EXPECT_EQ(log.text(), afterIPv4);  // the IPv6 lookup logs nothing
    }
}

TEST(PublicAddress, BodyCutShortIsAReadError) {
    HttpServer server;
    server.server().Get("/v4", [](const httplib::Request&, httplib::Response& res) {
        // The provider declares 50 bytes, sends 5, then returns false, so the body ends before its
        // declared length.
        res.set_content_provider(50, "text/plain",
                                 [](size_t offset, size_t, httplib::DataSink& out) {
                                     if (offset > 0) return false;
                                     out.write("203.0", 5);
                                     return true;
                                 });
    });
    server.start();
    config::Config config;
    config.IPv4EchoURL = server.url("/v4");
    StderrCapture log;
    EXPECT_EQ(getPublicIPv4(config), "");
    EXPECT_NE(log.text().find("[IP] Error reading public IPv4 response: "), std::string::npos);
}

TEST(PublicAddress, AnAnswerOverTheEchoLimitIsAReadError) {
    HttpServer server;
    server.server().Get("/v4", [](const httplib::Request&, httplib::Response& res) {
        // 11 bytes of address plus 5000 spaces makes 5011, over the 4 KiB limit. The lookup fails
        // even though trimming would leave a valid address.
        res.set_content("203.0.113.7" + std::string(5000, ' '), "text/plain");
    });
    server.start();
    config::Config config;
    config.IPv4EchoURL = server.url("/v4");
    StderrCapture log;
    EXPECT_EQ(getPublicIPv4(config), "");
    EXPECT_NE(log.text().find("[IP] Error reading public IPv4 response: answer body over the 4 KiB "
                              "limit"),
              std::string::npos)
        << log.text();
}
