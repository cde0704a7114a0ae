/*
 * Tests news decoding and fetching. decodeNews accepts a JSON array of objects, or null, with
 * typed fields and rejects anything else. fetchNews queries "/api/news" under the configured base
 * address, uses the body whatever the HTTP status, and gives an empty list when the body is not
 * news, the answer is too slow or no server answers. App startup stores the fetched list for later
 * reads through news(). NewsServer serves a fixed status and body, optionally after a delay, and
 * records the request count and User-Agent.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/app.hpp"
#include "app/news/news.hpp"
#include "testlib/http_server.hpp"
#include "testlib/recording_window.hpp"
#include "testlib/test_support.hpp"

using testing_support::HttpServer;

namespace {

// Time limit for fetches that are expected to succeed.
constexpr std::chrono::milliseconds kLimit{2000};

// A web API whose "/api/news" answers `status` and `body`, counting requests.
struct NewsServer {
    std::atomic<int> requests{0};
    std::string userAgent;
    HttpServer http;  // last, so it stops serving before the fields its handler writes go

    NewsServer(int status, std::string body, std::chrono::milliseconds delay = {}) {
        http.server().Get("/api/news",
                          [=, this](const httplib::Request& req, httplib::Response& res) {
                              ++requests;
                              // Written by the server thread and read by the test only after
                              // fetchNews has returned.
                              userAgent = req.get_header_value("User-Agent");
                              std::this_thread::sleep_for(delay);
                              res.status = status;
                              res.set_content(body, "application/json");
                          });
        http.start();
    }
    config::Config config(const std::string& suffix = "") const {
        config::Config c;
        // The suffix lets a test add a trailing slash; fetchNews must reach /api/news either way.
        c.BaseURL = http.url() + suffix;
        return c;
    }
};

std::vector<int64_t> ids(const std::vector<model::News>& list) {
    std::vector<int64_t> out;
    for (const auto& news : list) out.push_back(news.ID);
    return out;
}

}  // namespace

TEST(News, DecodesAnArrayOfItemsAndNothingElse) {
    auto seven = app::news::decodeNews(
        R"([{"id":7},{"id":3},{"id":9},{"id":1},{"id":5},{"id":2},{"id":8}])");
    ASSERT_TRUE(seven);
    EXPECT_EQ(ids(*seven), (std::vector<int64_t>{7, 3, 9, 1, 5, 2, 8}));

    // Unknown members and nested objects are ignored. A missing or null field reads as 0 or "",
    // and a null element still counts as an item, so the list has three entries.
    auto full = app::news::decodeNews(
        R"([{"id":12,"title":"<b>Hi</b>","image":"http://i/x.png?a=1&b=2",)"
        R"("created_at":"2025-01-02","extra":{"x":1}}, {"title":null}, null])");
    ASSERT_TRUE(full);
    ASSERT_EQ(full->size(), 3u);
    EXPECT_EQ((*full)[0].ID, 12);
    EXPECT_EQ((*full)[0].Title, "<b>Hi</b>");
    EXPECT_EQ((*full)[0].Image, "http://i/x.png?a=1&b=2");
    EXPECT_EQ((*full)[0].CreatedAt, "2025-01-02");
    EXPECT_EQ((*full)[1].ID, 0);
    EXPECT_EQ((*full)[1].Title, "");

    for (const char* empty : {"[]", "null"}) {
        auto decoded = app::news::decodeNews(empty);
        ASSERT_TRUE(decoded) << empty;
        EXPECT_TRUE(decoded->empty()) << empty;
    }
    // Rejected: empty text, non-JSON, an object, an array of numbers, a string id, a fractional
    // id, a numeric title and an unclosed array.
    for (const char* bad : {"", "not json", R"({"error":"x"})", "[1]", R"([{"id":"7"}])",
                            R"([{"id":1.5}])", R"([{"title":3}])", "[{\"id\":1}"}) {
        EXPECT_FALSE(app::news::decodeNews(bad)) << bad;
    }
}

TEST(News, StatusIsNotExaminedButTheBodyMustBeNews) {
    // A status of 500 with a decodable body still gives its item.
    NewsServer refused(500, R"([{"id":4,"title":"still shown"}])");
    EXPECT_EQ(ids(app::news::fetchNews(refused.config(), kLimit)), (std::vector<int64_t>{4}));

    NewsServer object(404, R"({"error":"not found"})");
    // A 404 whose body is an object gives the empty list after exactly one request.
    EXPECT_TRUE(app::news::fetchNews(object.config(), kLimit).empty());
    EXPECT_EQ(object.requests.load(), 1);
}

TEST(News, BaseAddressWithOrWithoutTrailingSlashAndCommonHeaders) {
    NewsServer server(200, R"([{"id":1}])");
    EXPECT_EQ(app::news::fetchNews(server.config("/"), kLimit).size(), 1u);
    EXPECT_EQ(app::news::fetchNews(server.config(), kLimit).size(), 1u);
    EXPECT_EQ(server.requests.load(), 2);
    EXPECT_NE(server.userAgent.find("Mozilla/5.0"), std::string::npos);
}

TEST(News, NoAnswerInTimeOrNoServerGivesTheEmptyList) {
    NewsServer slow(200, R"([{"id":1}])", std::chrono::milliseconds(1500));
    // The server sleeps 1500 ms while the limit is 200 ms; a request count of 1 shows the request
    // did go out.
    EXPECT_TRUE(app::news::fetchNews(slow.config(), std::chrono::milliseconds(200)).empty());
    EXPECT_EQ(slow.requests.load(), 1);

    config::Config nowhere;
    // A port from freePort, so the connection is expected to fail.
    nowhere.BaseURL = "http://127.0.0.1:" + std::to_string(testing_support::freePort());
    EXPECT_TRUE(app::news::fetchNews(nowhere, kLimit).empty());
    nowhere.BaseURL = "not an address";
    EXPECT_TRUE(app::news::fetchNews(nowhere, kLimit).empty());
}

TEST(News, StartupStoresTheFetchedListForTheHomePage) {
    testing_support::IsolatedHome home;
    NewsServer server(200, R"([{"id":2,"title":"a"},{"id":1,"title":"b"}])");
    testing_support::RecordingWindow recorder;
    auto app = app::NewApp({.config = server.config(), .gamePath = home.path() + "/client"});
    app->startup(recorder.window());
    ASSERT_TRUE(
        testing_support::waitUntil([&] { return !app->news().empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(ids(app->news()), (std::vector<int64_t>{2, 1}));
}
