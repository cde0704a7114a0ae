#pragma once
// The service's news: fetched once at start, shown by the home page.
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "model/records.hpp"

namespace app::news {

using model::News;

// The whole exchange with "/api/news" is limited to this.
inline constexpr std::chrono::seconds kNewsTimeLimit{5};

// The news list of the web API at `config`.BaseURL, with the common headers,
// whatever the answer's status. Any failure (no answer within `limit`, a body
// that is not a JSON array of news items) gives the empty list. Callable from
// any thread.
std::vector<News> fetchNews(const config::Config& config, std::chrono::milliseconds limit);

// A JSON array of news items as the web API sends it: keys match without
// regard to case, unknown keys are ignored, missing or null ones leave the
// field empty, invalid UTF-8 reads as U+FFFD, and null (the whole
// body or an item) stands for nothing. nullopt when the text is anything else.
std::optional<std::vector<News>> decodeNews(std::string_view body);

}  // namespace app::news
