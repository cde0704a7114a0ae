/*
 * Fetches the news list from the web API and decodes it into News records. fetchNews sends a GET
 * with the common headers and a time limit, then hands the body to decodeNews. A failure at either
 * step gives the empty list. readInteger and readText read one field each: an absent or null key
 * leaves the field untouched, and a wrong type rejects the whole body.
 */
#include "app/news.hpp"

#include "net/http.hpp"
#include "net/web_api.hpp"

namespace app {

namespace {

// Reads `key` of `item` into `field`; false when it has a type that does not fit.
bool readInteger(const Json& item, const char* key, int64_t& field) {
    auto found = item.find(key);
    // Returning true without writing keeps the default value of the News field.
    if (found == item.end() || found->is_null()) return true;
    // A fraction such as 3.5 or a text "3" fails the whole list.
    if (!found->is_number_integer()) return false;
    field = found->get<int64_t>();
    return true;
}

bool readText(const Json& item, const char* key, std::string& field) {
    auto found = item.find(key);
    if (found == item.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    field = found->get<std::string>();
    return true;
}

}  // namespace

std::optional<std::vector<News>> decodeNews(std::string_view body) {
    auto parsed = support::parseJson(body);
    if (!parsed) return std::nullopt;
    std::vector<News> list;
    // A top-level null gives an empty list, which differs from the nullopt returned for a
    // non-array.
    if (parsed->is_null()) return list;
    if (!parsed->is_array()) return std::nullopt;
    for (const Json& item : *parsed) {
        News news;
        // A null item is still pushed as a default News, so [null] gives one empty entry.
        if (!item.is_null()) {
            if (!item.is_object()) return std::nullopt;
            if (!readInteger(item, "id", news.ID) || !readText(item, "title", news.Title) ||
                !readText(item, "image", news.Image) ||
                !readText(item, "created_at", news.CreatedAt)) {
                return std::nullopt;
            }
        }
        list.push_back(std::move(news));
    }
    return list;
}

std::vector<News> fetchNews(const config::Config& config, std::chrono::milliseconds limit) {
    auto request = net::newRequest("GET", net::apiURL(config, "/api/news"));
    if (!request) return {};
    net::setHeaders(*request);
    request->timeLimit = limit;
    auto response = net::send(*request);
    // The status is not checked; only a failed send or an unreadable body stops decoding.
    if (!response || !response->bodyError.empty()) return {};
    // A body that does not decode collapses to the empty list.
    return decodeNews(response->body).value_or(std::vector<News>{});
}

}  // namespace app

std::vector<News> App::FetchNews() {
    return app::fetchNews(Config, app::kNewsTimeLimit);
}
