#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "net/download.hpp"
#include "net/http.hpp"
#include "support/hash.hpp"
#include "testlib/http_server.hpp"
#include "testlib/test_support.hpp"

using support::HashKind;
using testing_support::HttpServer;
using testing_support::readFile;
using testing_support::TempDir;

// The digest is taken from the bytes as they are written, so the file is not
// read again; a file that fails the check does not stay behind.
TEST(DownloadPipeline, TheDigestIsCheckedWhileWritingAndAFailedFileIsRemoved) {
    std::string body(200000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 253);
    HttpServer http;
    http.server().Get("/file", [&body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
    http.start();
    TempDir dir;

    std::string sha256 = support::sha256Hex(body);
    std::string md5 = support::md5Hex(body);
    std::string upperSha256 = sha256;
    std::transform(upperSha256.begin(), upperSha256.end(), upperSha256.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    struct Case {
        HashKind kind;
        std::string expected;
        std::string error;  // "" when the file must stay
    } cases[] = {
        {HashKind::Sha256, upperSha256, ""},
        {HashKind::Md5, md5, ""},
        {HashKind::Sha256, std::string(64, '0'),
         "SHA-256 mismatch: got " + sha256 + ", expected " + std::string(64, '0')},
        {HashKind::Md5, sha256.substr(0, 32),
         "MD5 mismatch: got " + md5 + ", expected " + sha256.substr(0, 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string path = dir.file("download.bin");
        auto request = net::newRequest("GET", http.url("/file"));
        ASSERT_TRUE(request);
        net::DigestCheck check(c.kind, c.expected);
        int64_t written = 0;
        net::Session session;
        auto reply = net::downloadToFile(
            session, *request,
            {.path = path, .onWritten = [&](int64_t bytes) { written += bytes; }, .check = &check});
        EXPECT_EQ(written, static_cast<int64_t>(body.size()));
        if (c.error.empty()) {
            ASSERT_TRUE(reply) << reply.error();
            EXPECT_EQ(reply->status, 200);
            EXPECT_EQ(readFile(path), body);
        } else {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error(), c.error);
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}
