// "/api/news": seven items whose pictures this service serves itself.
#include "state.hpp"

namespace devserver {

namespace {

// The text fields point at string literals, which live for the whole program, so the handler can
// read them on any worker thread.
struct NewsItem {
    int64_t id;
    const char* title;
    const char* createdAt;
};

// Newest first, with ids counting down from 7 to 1; each id also names its picture,
// "news-<id>.svg".
constexpr NewsItem kNews[] = {
    {7, "Season of Embers begins", "2025-03-01"},
    {6, "Server maintenance on Tuesday", "2025-02-24"},
    {5, "New dungeon: The Sunken Archive", "2025-02-15"},
    {4, "Guild wars <finals> & rewards", "2025-02-02"},
    {3, "Patch 1.1.5 notes", "2025-01-20"},
    {2, "Winter festival winners", "2025-01-08"},
    {1, "Welcome to Halvora", "2024-12-20"},
};

}  // namespace

// The news is fixed, so the state is not used and the handler captures nothing.
void addNewsRoutes(httplib::Server& server, State&) {
    server.Get("/api/news", [](const httplib::Request& req, httplib::Response& res) {
        Json items = Json::array();
        for (const NewsItem& item : kNews) {
            items.push_back(
                {{"id", item.id},
                 {"title", item.title},
                 {"image", origin(req) + "/images/news-" + std::to_string(item.id) + ".svg"},
                 {"created_at", item.createdAt}});
        }
        // The items go out as a JSON array in the order of kNews.
        replyJson(res, 200, items);
    });
}

}  // namespace devserver
