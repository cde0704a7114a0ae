/*
 * Fetches and decodes the news list, with the shared member reader checking each field. An absent
 * or null field stays at its default, and any field of the wrong type rejects the whole body.
 * fetchNews returns the empty list on every failure.
 */
#include "app/news/news.hpp"

#include "net/http.hpp"
#include "net/web_api.hpp"

namespace app::news {

std::optional<std::vector<News>> decodeNews(std::string_view body) {
    auto parsed = support::parseJson(body);
    if (!parsed) return std::nullopt;
    std::vector<News> list;
    // A null body means no news; any other non-array is rejected.
    if (parsed->is_null()) return list;
    if (!parsed->is_array()) return std::nullopt;
    for (const support::Json& item : *parsed) {
        News news;
        // A null item still adds a default-filled entry.
        if (!item.is_null()) {
            if (!item.is_object()) return std::nullopt;
            if (!support::readOptionalMember(item, "id", news.ID) ||
                !support::readOptionalMember(item, "title", news.Title) ||
                !support::readOptionalMember(item, "image", news.Image) ||
                !support::readOptionalMember(item, "created_at", news.CreatedAt)) {
                return std::nullopt;
            }
        }
        list.push_back(std::move(news));
    }
    return list;
}

std::vector<News> fetchNews(const config::Config& config, std::chrono::milliseconds limit) {
    auto request =
        net::newApiRequest({.url = net::apiURL(config, "/api/news"), .timeLimit = limit});
    if (!request) return {};
    auto response = net::send(*request);
    if (!response || !response->bodyError.empty()) return {};
    // Both a decode failure and an empty array reach the caller as the empty list.
    return decodeNews(response->body).value_or(std::vector<News>{});
}

}  // namespace app::news
