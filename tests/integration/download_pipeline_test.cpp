/*
 * Checks net::downloadToFile end to end against loopback HTTP servers: digest checking as bytes
 * are written, removal of a file that fails it, and resuming from a part file with its validator
 * file. RangeServer serves one body and can honour, ignore or misanswer range requests and cut the
 * connection after a set byte count, recording each Range header it gets. fetchInto runs one
 * download with a part path and callbacks, collecting the bytes written and how many bytes of the
 * part were kept when the body began. Tests compare those counts, the files left and the Range
 * headers sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <vector>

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
    // A non-uniform pattern, e.g. byte 1 is 7 and byte 37 is 259 % 253 = 6, so a misplaced chunk
    // changes the digest.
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
    // An upper-case SHA-256 must still pass, as the first case expects no error.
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
        // Every byte is still reported written when the check fails, since the digest is known
        // only once the whole body is in.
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

namespace {

// A loopback server of one file whose answers to range requests a test picks.
struct RangeServer {
    enum class Ranges { Honoured, Ignored, WrongStart };
    std::string body;
    std::string etag;
    Ranges ranges = Ranges::Honoured;
    // Empty means the whole body is sent.
    std::optional<size_t> cutAt;  // the connection drops after this many bytes of the whole
    std::vector<std::string> rangeHeaders;
    HttpServer http;

    explicit RangeServer(std::string content) { setBody(std::move(content)); }
    void setBody(std::string content) {
        body = std::move(content);
        etag = "\"" + support::md5Hex(body) + "\"";
    }
    void start() {
        http.server().Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
            // Records "" for a request without a Range header, as in the first download.
            rangeHeaders.push_back(req.get_header_value("Range"));
            res.set_header("ETag", etag);
            // If-Range must equal the current ETag; after setBody changes the body, an older tag
            // no longer matches.
            bool matches = req.get_header_value("If-Range") == etag;
            if (ranges != Ranges::Honoured || !matches) {
                // The server library applies a request's ranges by itself.
                const_cast<httplib::Request&>(req).ranges.clear();
            }
            // Claims a 206 partial answer, but its Content-Range starts at byte 0 instead of the
            // offset asked for.
            if (ranges == Ranges::WrongStart && matches) {
                res.status = 206;
                res.set_header("Content-Range", "bytes 0-" + std::to_string(body.size() - 1) + "/" +
                                                    std::to_string(body.size()));
            }
            size_t cut = cutAt.value_or(body.size());
            res.set_content_provider(
                body.size(), "application/octet-stream",
                [this, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                    // Stops the transfer once the offset reaches the cut and trims each write to
                    // end there, e.g. cut 200000, offset 190000 and length 20000 writes 10000
                    // bytes.
                    if (offset >= cut) return false;
                    sink.write(body.data() + offset, std::min(length, cut - offset));
                    return true;
                });
        });
        http.start();
    }
};

std::string patterned(size_t size, int seed) {
    std::string out(size, '\0');
    // The seed shifts the pattern, so seeds 1, 2 and 3 give different contents.
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + seed) % 251);
    return out;
}

struct Fetch {
    Result<net::Response> reply;
    int64_t written = 0;
    int64_t resumed = 0;
};

// `written` counts the bytes of the body that became the file: a body that
// starts over takes back what came before it.
Fetch fetchInto(RangeServer& server, const std::string& path, const std::string& part,
                net::DigestCheck* check = nullptr) {
    // The reply starts as a failure and is returned as is when the request cannot be built.
    Fetch out{fail("not sent")};
    auto request = net::newRequest("GET", server.http.url("/file"));
    if (!request) return out;
    net::Session session;
    out.reply = net::downloadToFile(session, *request,
                                    {.path = path,
                                     .partPath = part,
                                     .onWritten = [&out](int64_t bytes) { out.written += bytes; },
                                     .onBodyStart =
                                         [&out](int64_t kept) {
                                             // Starting a body resets the count, so written covers
                                             // only the body that became the file; kept is 0 when
                                             // the part is dropped.
                                             out.resumed = kept;
                                             out.written = 0;
                                         },
                                     .check = check});
    return out;
}

}  // namespace

// A transfer cut off mid-body leaves a part, never the target; the next one
// asks for the rest only, and the part becomes the file once whole.
TEST(DownloadPipeline, ACutTransferIsResumedFromItsPart) {
    std::string body = patterned(300000, 1);
    RangeServer server(body);
    server.cutAt = 200000;
    server.start();
    TempDir dir;
    std::string path = dir.file("file.bin"), part = dir.file("file.bin.part");

    Fetch first = fetchInto(server, path, part);
    ASSERT_FALSE(first.reply);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(readFile(part), body.substr(0, 200000));
    // The whole 200000-byte part is reported as resumable.
    EXPECT_EQ(net::resumableBytes(part), 200000);

    server.cutAt.reset();
    Fetch second = fetchInto(server, path, part);
    ASSERT_TRUE(second.reply) << second.reply.error();
    EXPECT_EQ(second.reply->status, 206);
    EXPECT_EQ(second.resumed, 200000);
    // 200000 kept plus 100000 written make the whole 300000-byte file.
    EXPECT_EQ(second.written, 100000);
    EXPECT_EQ(readFile(path), body);
    EXPECT_FALSE(std::filesystem::exists(part));
    EXPECT_FALSE(std::filesystem::exists(net::validatorPath(part)));
    // The first request asks for everything; the second asks only for the rest.
    EXPECT_EQ(server.rangeHeaders, (std::vector<std::string>{"", "bytes=200000-"}));
}

// Whatever the server makes of the range, and whatever is left of the part's
// validator, the file that results is the server's current one, whole.
TEST(DownloadPipeline, APartThatCannotBeContinuedIsStartedOver) {
    std::string old = patterned(150000, 2);
    std::string oldTag = "\"" + support::md5Hex(old) + "\"";
    // Zero bytes, longer than a real validator.
    std::string zeros(oldTag.size() + 8, '\0');  // what a crash can leave of the file
    struct Case {
        const char* name;
        RangeServer::Ranges ranges;
        bool changed;  // the file differs from the one the part came from
        size_t partSize;
        std::string validator;
        bool damagedPart;  // the part's bytes differ from the file's, its validator holds
        std::vector<std::string> rangeHeaders;
    } cases[] = {
        {"ranges ignored",
         RangeServer::Ranges::Ignored,
         false,
         50000,
         oldTag + "\n150000\n",
         false,
         {"bytes=50000-"}},
        {"file changed",
         RangeServer::Ranges::Honoured,
         true,
         50000,
         oldTag + "\n150000\n",
         false,
         {"bytes=50000-"}},
        {"wrong range answered",
         RangeServer::Ranges::WrongStart,
         false,
         50000,
         oldTag + "\n150000\n",
         false,
         {"bytes=50000-", ""}},
        {"part already whole",
         RangeServer::Ranges::Honoured,
         false,
         150000,
         oldTag + "\n150000\n",
         false,
         {"bytes=150000-", ""}},
        {"continued file does not match",
         RangeServer::Ranges::Honoured,
         false,
         50000,
         oldTag + "\n150000\n",
         true,
         {"bytes=50000-", ""}},
        {"zero-filled validator", RangeServer::Ranges::Honoured, false, 50000, zeros, false, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RangeServer server(old);
        if (c.changed) server.setBody(patterned(120000, 3));
        server.ranges = c.ranges;
        server.start();
        TempDir dir;
        std::string path = dir.file("file.bin"), part = dir.file("file.bin.part");
        testing_support::writeFile(
            part, c.damagedPart ? std::string(c.partSize, 'x') : old.substr(0, c.partSize));
        // The validator here holds the old ETag and the whole file's size.
        testing_support::writeFile(net::validatorPath(part), c.validator);

        // The check is made against the server's current body, which differs from the old one in
        // the changed case.
        net::DigestCheck check(HashKind::Md5, support::md5Hex(server.body));
        Fetch fetched = fetchInto(server, path, part, &check);
        ASSERT_TRUE(fetched.reply) << fetched.reply.error();
        EXPECT_EQ(fetched.reply->status, 200);
        EXPECT_EQ(readFile(path), server.body);
        // Every case ends as a fresh whole download: nothing kept from the part, the whole body
        // written.
        EXPECT_EQ(fetched.resumed, 0);
        EXPECT_EQ(fetched.written, static_cast<int64_t>(server.body.size()));
        // Cases that still send a second request show it with no Range header, i.e. a restart from
        // the beginning.
        EXPECT_EQ(server.rangeHeaders, c.rangeHeaders);
        EXPECT_FALSE(std::filesystem::exists(part));
        EXPECT_FALSE(std::filesystem::exists(net::validatorPath(part)));
    }
}
